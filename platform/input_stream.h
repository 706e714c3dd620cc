// A file read once from start to end: the CLI's --files-from list. Unlike
// FileSystem::OpenForReading this takes pipes and FIFOs too (a shell's <(find ...)), and
// waits on them.
#pragma once

#include <cstdio>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

// Opens path for reading bytes as they are (no newline translation). The caller closes it.
SystemError OpenInputStream(const NativeString& path, std::FILE** stream);

}  // namespace veridune
