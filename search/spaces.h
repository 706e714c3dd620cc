// Trimming as the program's texts need it: spaces only, never tabs.
#pragma once

#include <string>

namespace veridune {

inline std::wstring TrimSpaces(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  const std::size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

}  // namespace veridune
