/*
 * Opens a path for binary reading with stdio; on failure the stream is null and errno becomes the
 * error.
 */
#include "platform/input_stream.h"

#include <cerrno>

#include "platform/posix/posix_error.h"

namespace veridune {

SystemError OpenInputStream(const NativeString& path, std::FILE** stream) {
  *stream = std::fopen(path.c_str(), "rb");
  return *stream ? SystemError::Ok() : PosixError(errno);
}

}  // namespace veridune
