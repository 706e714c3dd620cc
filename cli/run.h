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

// Bound files kept open from their scan to their split or carve, at most. Beyond it (a slow
// file holding back the delivery of many bound ones) a file is closed after its scan and
// opened again by its path for its split, so that a sweep never runs short of open files.
inline constexpr int kMostKeptOpen = 128;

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
