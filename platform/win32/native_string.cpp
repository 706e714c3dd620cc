/*
 * Converts between UTF-16 and UTF-8, measuring with a first call and filling with a second, and
 * steps through UTF-16 text by code point.
 */
#include "platform/native_string.h"

#include <windows.h>

namespace veridune {

std::string ToUtf8(const NativeString& text) {
  // The system call fails on a length of zero.
  if (text.empty()) return {};
  // Lone surrogates become U+FFFD.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

NativeString FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Needs *at below text.size(). False means a lone surrogate, left in *character with *at just past
// it. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
bool NextCharacter(const NativeString& text, std::size_t* at, char32_t* character) {
  const char32_t unit = text[(*at)++];
  *character = unit;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
  if (unit < 0xD800 || unit > 0xDBFF) return true;
  // The unit after a lone high surrogate is not consumed, so the next call reads it.
  if (*at >= text.size() || text[*at] < 0xDC00 || text[*at] > 0xDFFF) return false;
  *character = 0x10000 + ((unit - 0xD800) << 10) + (text[(*at)++] - 0xDC00);
  return true;
}

}  // namespace veridune
