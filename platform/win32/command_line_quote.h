// One argument of a command line as the started program's C runtime splits it again
// (CommandLineToArgvW's rules).
#pragma once

#include <string>

namespace veridune {

// In quotes; a quote inside is escaped and the backslashes before a quote, the closing one
// included, doubled, so that none of them can end the argument early.
inline std::wstring QuoteArgument(const std::wstring& text) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace veridune
