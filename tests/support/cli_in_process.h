// Runs the command-line companion in this process, over any file system, and collects what it
// wrote.
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"
#include "platform/file_system.h"

namespace veridune::testing {

struct InProcessRun {
  int status = -1;
  std::string out;
  std::string err;
};

// progress: whether the progress line is drawn on err. standard_input: what --files-from -
// reads.
InProcessRun RunCliInProcess(const cli::Options& options, FileSystem& file_system,
                             bool progress = false,
                             const std::optional<std::string>& standard_input = std::nullopt);

}  // namespace veridune::testing
