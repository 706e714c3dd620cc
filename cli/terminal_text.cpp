#include "cli/terminal_text.h"

#include <cstdio>

namespace veridune::cli {
namespace {

// Characters a terminal may act on rather than show, or that reorder what follows them.
bool MustEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Escape(char32_t c, bool character) {
  static constexpr char kShort[] = "abtnvfr";
  if (character && c >= 0x07 && c <= 0x0D) return {'\\', kShort[c - 0x07]};
  char text[16];
  // One unit that is no character: on Windows (UTF-16) only a lone surrogate, so \u.
  if (c < 0x80 || (!character && sizeof(NativeChar) == 1)) {
    std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(c));
  } else {
    std::snprintf(text, sizeof text, "\\u{%x}", static_cast<unsigned>(c));
  }
  return text;
}

}  // namespace

std::string TerminalText(const NativeString& path) {
  std::string quoted = "\"";
  bool needed = !path.empty() && path[0] == '"';
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t start = at;
    char32_t c;
    const bool character = NextCharacter(path, &at, &c);
    if (!character || MustEscape(c)) {
      needed = true;
      quoted += Escape(c, character);
    } else if (c == '\\' || c == '"') {
      quoted += {'\\', static_cast<char>(c)};
    } else {
      quoted += ToUtf8(path.substr(start, at - start));
    }
  }
  return needed ? quoted + "\"" : ToUtf8(path);
}

}  // namespace veridune::cli
