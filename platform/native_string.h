// The core's one text type for paths and names: the system's own.
// Windows: UTF-16 (wchar_t). Linux: the exact bytes of the file name, valid UTF-8 or not, so
// that a file can always be opened again by the name a listing gave.
#pragma once

#include <cstddef>
#include <string>

namespace veridune {

#ifdef _WIN32
using NativeChar = wchar_t;
#define VERIDUNE_NATIVE(s) L##s
#else
using NativeChar = char;
#define VERIDUNE_NATIVE(s) s
#endif
using NativeString = std::basic_string<NativeChar>;

// For showing a path to a person or writing it to a report. Invalid sequences become U+FFFD.
std::string ToUtf8(const NativeString& text);
// For building paths from UTF-8 text (tests, command-line options).
NativeString FromUtf8(const std::string& text);
// Whether ToUtf8 gives the text back exactly (always true on Windows for well-formed UTF-16).
bool IsExactUtf8(const NativeString& text);
// Reads the character at text[*at] and moves *at past it; false, moving past one unit only,
// where no valid character starts there (a byte outside UTF-8, a lone surrogate).
bool NextCharacter(const NativeString& text, std::size_t* at, char32_t* character);

}  // namespace veridune
