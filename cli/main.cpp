// veridune-cli: the detection and the folder walk of Veridune for scripts and analysts.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "platform/process_hardening.h"
#include "platform/process_info.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Both entry points end here, with the program's name already taken off. The process-wide settings
// come first, so that they also hold for the help and error texts written below.
int Main(const std::vector<std::string>& arguments) {
  veridune::UseUtf8Output();
  veridune::ReportClosedPipesAsErrors();
  veridune::AllowManyOpenFiles();
  const veridune::cli::ParsedCommandLine parsed = veridune::cli::ParseCommandLine(arguments);
  // Help, version or a usage error: nothing is scanned. Output and error are both written without
  // a test, as the one that does not apply is empty.
  if (!parsed.options) {
    veridune::cli::Output out(stdout);
    out.Write(parsed.output);
    std::fwrite(parsed.error.data(), 1, parsed.error.size(), stderr);
    return out.Finish(parsed.exit_code, stderr, true);
  }
  veridune::cli::Streams streams;
  streams.progress = veridune::StandardErrorIsTerminal();
  streams.close_out = true;
  return veridune::cli::Run(*parsed.options, veridune::RealFileSystem(), streams);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  veridune::RestrictDllLoading();
  // --files-from - reads the list's bytes as they are, "\r" and NUL included.
  _setmode(_fileno(stdin), _O_BINARY);
  // Arguments travel as UTF-8 so that Main and the parser are the same on both systems;
  // ParseCommandLine turns the paths back with FromUtf8.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(veridune::ToUtf8(argv[i]));
  return Main(arguments);
}
#else
int main(int argc, char** argv) {
  veridune::RestrictDllLoading();
  // The bytes are passed on unconverted, since a Linux file name need not be UTF-8.
  return Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
