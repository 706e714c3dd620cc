// The window's paths and the core's. The window's texts are UTF-16 and its paths Windows ones,
// as the core's are on Windows, where a path is handed over as it is. Where only the tests
// build the window's rules, the core's paths are POSIX ones: UTF-8, "/" for "\".
#pragma once

#include <string>

#include "platform/native_string.h"

namespace veridune::ui {

#ifdef _WIN32
inline const NativeString& CorePath(const std::wstring& path) { return path; }
inline const std::wstring& WindowPath(const NativeString& path) { return path; }
#else
NativeString CorePath(const std::wstring& path);
// Bytes that are no UTF-8 become U+FFFD.
std::wstring WindowPath(const NativeString& path);
#endif

// A message of the core (UTF-8) in the window's text.
std::wstring WindowText(const std::string& utf8);
// A text of the window in UTF-8, for a file; what is no character (a lone surrogate) becomes
// U+FFFD.
std::string Utf8Text(const std::wstring& text);

}  // namespace veridune::ui
