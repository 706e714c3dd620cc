/*
 * Measures text in bytes of the ANSI code page and fetches the user's thousands separator.
 */
#include "platform/text_services.h"

#include <windows.h>

namespace veridune {

int AnsiLength(const std::wstring& text) {
  if (text.empty()) return 0;
  return WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                             nullptr, nullptr);
}

std::wstring ThousandsSeparator() {
  wchar_t buffer[8] = {};
  // The count includes the final null: 1 is an empty separator, 0 a failure.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) <= 1) return L",";
  return buffer;
}

}  // namespace veridune
