// The command-line companion's report stream (its standard output): bytes handed to the system
// as they are and every write checked, so that a report lost on a full disk or to a reader
// that went away never passes for one written.
#pragma once

#include <cstdio>
#include <string_view>

#include "platform/system_error.h"

namespace veridune {

// Has a write to a pipe whose reader has gone fail with ErrorKind::kPipeClosed rather than
// end the process by a signal (SIGPIPE on Linux). For the whole process; nothing to do on
// Windows, where such a write fails anyway.
void ReportClosedPipesAsErrors();

// Writes bytes whole to stream and hands them to the system at once, without newline
// translation; every write is checked, and after a failure nothing of them is left to go out
// later. A reader that went away is ErrorKind::kPipeClosed.
SystemError WriteToStream(std::FILE* stream, std::string_view bytes);

// Closes stream; a failure the system kept for the close (a full disk, a network file system)
// is reported like a failed write.
SystemError CloseStream(std::FILE* stream);

}  // namespace veridune
