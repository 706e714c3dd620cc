/*
 * Converts between the window's wide strings and the core's UTF-8. On Windows paths need no
 * conversion, so just the two text functions are defined here; elsewhere all four share one
 * decoder and one encoder, whose path flag turns on the separator swap.
 */
#include "ui/window_paths.h"

#include <cstdint>

namespace veridune::ui {

#ifdef _WIN32

std::wstring WindowText(const std::string& utf8) { return FromUtf8(utf8); }

std::string Utf8Text(const std::wstring& text) { return ToUtf8(text); }

#else

namespace {

std::wstring Decoded(const std::string& utf8, bool path) {
  std::wstring wide;
  char32_t c = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    // The loop has no step of its own: NextCharacter must move at forward, on bad bytes too, or it
    // would never end.
    if (!NextCharacter(utf8, &at, &c)) c = U'\uFFFD';
    wide += path && c == U'/' ? L'\\' : static_cast<wchar_t>(c);
  }
  return wide;
}

std::string Encoded(const std::wstring& text, bool path) {
  std::string utf8;
  for (const wchar_t wc : text) {
    auto c = static_cast<std::uint32_t>(path && wc == L'\\' ? L'/' : wc);
    // Paths skip this replacement, so names that differ only in such values stay different.
    if (!path && ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)) c = 0xFFFD;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For example, 0x20AC gives 0xE2 0x82 0xAC: its top 4 bits, then 6 and 6.
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

NativeString CorePath(const std::wstring& path) { return Encoded(path, true); }

std::string Utf8Text(const std::wstring& text) { return Encoded(text, false); }

std::wstring WindowPath(const NativeString& path) { return Decoded(path, true); }

std::wstring WindowText(const std::string& utf8) { return Decoded(utf8, false); }

#endif

}  // namespace veridune::ui
