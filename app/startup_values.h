// The values the program sets once at start and reads everywhere after.
#pragma once

#include <string>

namespace veridune {

// The window's caption and the title of every message box: the name and a full-width colon.
inline const std::wstring kWindowTitle = L"Veridune\uFF1A";

// Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4).
long long RoundHalfEven(double value);

// The limit, in ANSI bytes, of the path on the status line: the list's width divided by the
// width of "C" (both in twips, each rounded, the quotient truncated), less 6. A font too small
// to measure counts as 1 twip wide.
int PathDisplayWidth(double list_width_twips, double c_width_twips);

// The folder of the program's file, always ending in "\": everything up to and including the
// last "\" of its full path.
std::wstring ProgramFolderOf(const std::wstring& program_path);

}  // namespace veridune
