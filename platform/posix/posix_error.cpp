/*
 * Sorts errno values into error kinds and keeps strerror's text, so codes that share a kind still
 * differ in their message.
 */
#include "platform/posix/posix_error.h"

#include <cerrno>
#include <cstring>

namespace veridune {

SystemError PosixError(int error_number) {
  ErrorKind kind = ErrorKind::kOther;
  switch (error_number) {
    case ENOENT:
    // A path that runs through something other than a folder leads to nothing, so it counts as not
    // found.
    case ENOTDIR:
      kind = ErrorKind::kNotFound;
      break;
    case EACCES:
    case EPERM:
      kind = ErrorKind::kAccessDenied;
      break;
    case EEXIST:
      kind = ErrorKind::kExists;
      break;
    case EPIPE:
      kind = ErrorKind::kPipeClosed;
      break;
    default:
      break;
  }
  return {kind, std::strerror(error_number)};
}

}  // namespace veridune
