// A failure reported by the system, as a value. An empty kind means success. Every function
// that returns one is to be checked: the type itself is [[nodiscard]].
#pragma once

#include <string>

namespace veridune {

enum class ErrorKind {
  kNone,
  kNotFound,      // no such file or folder
  kAccessDenied,  // no right to it, or locked by another program
  kNotRegular,    // a FIFO, device or socket: never opened, never waited on
  kExists,        // something of that name is already there
  kNotFolder,     // a folder was asked for by its name in a folder, and the entry is no folder
  kPipeClosed,    // written to a pipe whose reader has gone ("| head -1")
  kOther,
};

struct [[nodiscard]] SystemError {
  ErrorKind kind = ErrorKind::kNone;
  std::string message;  // the system's own reason, UTF-8; empty on success

  bool ok() const { return kind == ErrorKind::kNone; }
  bool failed() const { return kind != ErrorKind::kNone; }
  static SystemError Ok() { return {}; }
  // A FIFO, device or socket where a file was asked for, alike from every file system.
  static SystemError NotRegularFile() { return {ErrorKind::kNotRegular, "not a regular file"}; }
};

}  // namespace veridune
