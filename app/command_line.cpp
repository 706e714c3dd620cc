/*
 * Cuts a command line into names by taking one at a time off the front of a shrinking remainder.
 * SplitCommandLine trims first because TakeNextName would take a leading space for an empty name.
 */
#include "app/command_line.h"

namespace veridune {

std::wstring TakeNextName(std::wstring& remaining) {
  std::size_t start = 0;
  wchar_t ending = L' ';
  if (!remaining.empty() && remaining[0] == L'"') {
    start = 1;
    ending = L'"';
  }
  const std::size_t end = remaining.find(ending, start);
  std::wstring name;
  if (end == std::wstring::npos) {
    name = remaining.substr(start);
    remaining.clear();
  } else {
    name = remaining.substr(start, end - start);
    // No space is needed after a closing quote: "a b"c gives a b and leaves c as the next name.
    remaining = TrimSpaces(remaining.substr(end + 1));
  }
  return name;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& text) {
  std::vector<std::wstring> names;
  std::wstring remaining = TrimSpaces(text);
  while (!remaining.empty()) names.push_back(TakeNextName(remaining));
  return names;
}

std::wstring TextAfterProgramName(const std::wstring& full_command_line) {
  std::size_t end = 0;
  if (!full_command_line.empty() && full_command_line[0] == L'"') {
    end = full_command_line.find(L'"', 1);
    // Without the npos test, npos + 1 would wrap to 0 and return the whole line.
    end = end == std::wstring::npos ? full_command_line.size() : end + 1;
  } else {
    end = full_command_line.find_first_of(L" \t");
    if (end == std::wstring::npos) end = full_command_line.size();
  }
  return full_command_line.substr(end);
}

}  // namespace veridune
