#include "ui/window_paths.h"

#include <cstdint>

namespace veridune::ui {

#ifdef _WIN32

std::wstring WindowText(const std::string& utf8) { return FromUtf8(utf8); }

#else

namespace {

std::wstring Decoded(const std::string& utf8, bool path) {
  std::wstring wide;
  char32_t c = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    if (!NextCharacter(utf8, &at, &c)) c = U'\uFFFD';
    wide += path && c == U'/' ? L'\\' : static_cast<wchar_t>(c);
  }
  return wide;
}

}  // namespace

NativeString CorePath(const std::wstring& path) {
  std::string utf8;
  for (const wchar_t wc : path) {
    const auto c = static_cast<std::uint32_t>(wc == L'\\' ? L'/' : wc);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

std::wstring WindowPath(const NativeString& path) { return Decoded(path, true); }

std::wstring WindowText(const std::string& utf8) { return Decoded(utf8, false); }

#endif

}  // namespace veridune::ui
