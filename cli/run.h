// veridune-cli from its parsed options to its exit status.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "platform/file_system.h"

namespace veridune::cli {

enum ExitStatus {
  kNothingFound = 0,
  kFound = 1,       // at least one bound file, failures or not
  kUsageError = 2,  // nothing scanned
  kSomethingFailed = 3,
};

struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  bool progress = false;  // draw the progress line on err
  std::FILE* in = stdin;  // --files-from -
  // out is the program's own standard output: closed at the end, and that checked too.
  bool close_out = false;
};

int Run(const Options& options, FileSystem& file_system, const Streams& streams);

}  // namespace veridune::cli
