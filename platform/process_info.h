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

// Lets the process hold open as many files as the system lets it: a walk holds a folder open
// for every level with entries still to search, and every file waiting for a scanner holds
// the folder it was listed in. Linux: the soft limit on open descriptors raised to the hard
// one (often 1,024 against hundreds of thousands). Nothing to do on Windows.
void AllowManyOpenFiles();

// How many processors this process may run on: its affinity (Linux sched_getaffinity, Windows
// GetProcessAffinityMask), never the machine's count, which under `taskset -c 0,1` or a
// container's cpuset names cores the process cannot use. At least 1.
int UsableCores();

}  // namespace veridune
