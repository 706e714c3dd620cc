// What the command-line companion needs of its own process.
#pragma once

#include "platform/native_string.h"

namespace veridune {

// The full path of the running program's file; empty when the system does not say.
NativeString ProgramPath();

// Whether the standard error stream is an interactive terminal (a progress line belongs there
// and nowhere else).
bool StandardErrorIsTerminal();

// Makes standard output and error carry UTF-8 bytes exactly as written: on Windows, binary
// mode (no CR inserted) and a console shown in UTF-8. Nothing to do on Linux.
void UseUtf8Output();

}  // namespace veridune
