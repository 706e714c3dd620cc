// A failure reported by the system, as a value. An empty kind means success.
#pragma once

#include <string>

namespace veridune {

enum class ErrorKind {
  kNone,
  kNotFound,      // no such file or folder
  kAccessDenied,  // no right to it, or locked by another program
  kNotRegular,    // a FIFO, device or socket: never opened, never waited on
  kExists,        // something of that name is already there
  kOther,
};

struct SystemError {
  ErrorKind kind = ErrorKind::kNone;
  std::string message;  // the system's own reason, UTF-8; empty on success

  explicit operator bool() const { return kind != ErrorKind::kNone; }
  static SystemError Ok() { return {}; }
};

}  // namespace veridune
