// What the window's texts need of the system's locale.
#pragma once

#include <string>

namespace veridune {

// The length of a text in bytes of the system's ANSI code page (936 on a Chinese system: a
// Chinese character counts 2, an ASCII one 1). A character the code page cannot represent
// counts 1, as the system's replacement character does. On Linux the code page is 936.
int AnsiLength(const std::wstring& text);

// The system's thousands separator ("," on a Chinese system).
std::wstring ThousandsSeparator();

}  // namespace veridune
