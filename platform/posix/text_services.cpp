#include "platform/text_services.h"

#include <iconv.h>

#include <cstddef>

namespace veridune {
namespace {

// Bytes of one character in code page 936, or 0 when it has none there.
int Gbk936Bytes(wchar_t ch) {
  if (ch >= 0 && ch < 0x80) return 1;
  static const iconv_t converter = iconv_open("CP936", "WCHAR_T");
  if (converter == reinterpret_cast<iconv_t>(-1)) return ch < 0x10000 ? 2 : 0;
  wchar_t in[1] = {ch};
  char out[8];
  char* in_ptr = reinterpret_cast<char*>(in);
  char* out_ptr = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
    return 0;
  }
  return static_cast<int>(sizeof out - out_left);
}

}  // namespace

int AnsiLength(const std::wstring& text) {
  int length = 0;
  for (const wchar_t ch : text) {
    const int bytes = Gbk936Bytes(ch);
    length += bytes == 0 ? 1 : bytes;  // the replacement "?" is one byte
  }
  return length;
}

std::wstring ThousandsSeparator() { return L","; }

}  // namespace veridune
