/*
 * Runs the CLI on three temporary files in place of its standard streams, then returns its status
 * and what it wrote to two of them.
 */
#include "tests/support/cli_in_process.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/run.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

// Takes over the file and closes it. The rewind is needed because writing left the position at the
// end.
std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace

InProcessRun RunCliInProcess(const cli::Options& options, FileSystem& file_system, bool progress,
                             const std::optional<std::string>& standard_input) {
  InProcessRun run;
  TempFolder streams_folder;
  cli::Streams streams{streams_folder.OpenStream("out"), streams_folder.OpenStream("err"), progress,
                       streams_folder.OpenStream("in")};
  if (streams.out == nullptr || streams.err == nullptr || streams.in == nullptr) {
    ADD_FAILURE() << "no temporary files for the streams";
    // Closes whichever streams did open; run goes back with its status still -1.
    for (std::FILE* file : {streams.out, streams.err, streams.in}) {
      if (file != nullptr) std::fclose(file);
    }
    return run;
  }
  // Rewound so that the run starts at the first byte, not where the write ended.
  if (standard_input) {
    std::fwrite(standard_input->data(), 1, standard_input->size(), streams.in);
    std::rewind(streams.in);
  }
  run.status = cli::Run(options, file_system, streams);
  run.out = ReadBack(streams.out);
  run.err = ReadBack(streams.err);
  std::fclose(streams.in);
  return run;
}

}  // namespace veridune::testing
