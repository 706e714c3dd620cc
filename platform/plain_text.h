// Rules on text that every layer shares, for narrow and wide text alike: trimming takes spaces
// only, never tabs; the case of ASCII letters is ignored, nothing else is folded.
#pragma once

#include <string>
#include <string_view>

namespace veridune {

template <typename Char>
std::basic_string_view<Char> TrimSpacesView(std::basic_string_view<Char> text) {
  while (!text.empty() && text.front() == Char(' ')) text.remove_prefix(1);
  while (!text.empty() && text.back() == Char(' ')) text.remove_suffix(1);
  return text;
}

inline std::string_view TrimSpaces(std::string_view text) { return TrimSpacesView(text); }
inline std::wstring TrimSpaces(const std::wstring& text) {
  return std::wstring(TrimSpacesView(std::wstring_view(text)));
}

// Whether text begins with ascii, letters compared without case.
template <typename Text>
bool StartsWithIgnoringAsciiCase(const Text& text, std::string_view ascii) {
  using Char = typename Text::value_type;
  const auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c + 32) : c; };
  if (text.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (lower(text[i]) != lower(Char(ascii[i]))) return false;
  }
  return true;
}

template <typename Text>
bool EqualsIgnoringAsciiCase(const Text& text, std::string_view ascii) {
  return text.size() == ascii.size() && StartsWithIgnoringAsciiCase(text, ascii);
}

}  // namespace veridune
