// The paths of --files-from, read one at a time while the scan goes on.
#pragma once

#include <cstdio>
#include <string>

#include "platform/native_string.h"

namespace veridune::cli {

class PathList {
 public:
  // Paths separated by separator ('\n' or '\0'), read from stream (not closed here). Linux: the
  // exact bytes. Windows: UTF-8, and a line's closing "\r" is dropped.
  PathList(std::FILE* stream, char separator) : stream_(stream), separator_(separator) {}

  // The next path, passing over empty ones; false at the end of the list, and after a read
  // failure (then failed() is true and error_number() is its errno).
  bool Next(NativeString* path);
  bool failed() const { return failed_; }
  int error_number() const { return error_number_; }

 private:
  std::FILE* stream_;
  char separator_;
  bool failed_ = false;
  int error_number_ = 0;
};

}  // namespace veridune::cli
