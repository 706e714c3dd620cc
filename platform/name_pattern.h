// Glob patterns on bare file names (the CLI's --exclude), by the rules of fnmatch(3) without
// flags: "*" any text (a leading "." and nothing too), "?" one character, "[...]" one of a set,
// range or class, "[!...]" or "[^...]" one outside it, "\" the next character as it is; a "["
// without its "]" is an ordinary character, and a pattern ending in a lone "\" matches nothing.
// Linux: fnmatch itself, byte by byte (the C locale). Windows: the same rules on UTF-16 units,
// ignoring case as the file system does.
#pragma once

#include "platform/native_string.h"

namespace veridune {

bool NameMatchesPattern(const NativeString& pattern, const NativeString& name);

}  // namespace veridune
