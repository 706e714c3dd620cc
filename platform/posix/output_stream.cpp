#include "platform/output_stream.h"

#include <stdio_ext.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/posix_error.h"

namespace veridune {

void ReportClosedPipesAsErrors() { std::signal(SIGPIPE, SIG_IGN); }

SystemError WriteToStream(std::FILE* stream, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
      std::fflush(stream) == 0) {
    return SystemError::Ok();
  }
  const int error = errno != 0 ? errno : EIO;
  // What the library still holds would otherwise go out at the next flush, or at exit.
  __fpurge(stream);
  return PosixError(error);
}

SystemError CloseStream(std::FILE* stream) {
  return std::fclose(stream) == 0 ? SystemError::Ok() : PosixError(errno);
}

}  // namespace veridune
