/*
 * Splits a byte stream into paths at a separator byte, one path a call, and tells a read failure
 * from the end.
 */
#include "cli/path_list.h"

#include <cerrno>

namespace veridune::cli {

bool PathList::Next(NativeString* path) {
  for (;;) {
    std::string entry;
    int ch;
    while ((ch = std::getc(stream_)) != EOF && static_cast<char>(ch) != separator_) {
      entry += static_cast<char>(ch);
    }
    const bool at_end = ch == EOF;
    if (at_end && std::ferror(stream_)) {
      failed_ = true;
      error_number_ = errno;
      return false;
    }
#ifdef _WIN32
    if (separator_ == '\n' && !entry.empty() && entry.back() == '\r') entry.pop_back();
#endif
    // A last entry with no separator after it is still given; the next call then meets the end.
    if (!entry.empty()) {
      *path = FromUtf8(entry);
      return true;
    }
    if (at_end) return false;
  }
}

}  // namespace veridune::cli
