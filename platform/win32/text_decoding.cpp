#include "platform/text_decoding.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include "platform/win32/system_library.h"

namespace veridune {
namespace {

using StringToBinary = decltype(&CryptStringToBinaryA);

// Crypt32 is no Known DLL: loaded from the system folder, never imported.
StringToBinary LoadDecoder() {
  static const StringToBinary decode = [] {
    StringToBinary found = nullptr;
    if (const HMODULE module = LoadSystemLibrary(L"crypt32.dll")) {
      FindExport(module, "CryptStringToBinaryA", &found);
    }
    return found;
  }();
  return decode;
}

// The text is bytes already: the narrow form takes it as it is, with no conversion.
bool Decode(const std::string& text, DWORD flags, std::uint8_t* out, std::size_t expected) {
  if (text.empty()) return true;
  const StringToBinary decode = LoadDecoder();
  if (decode == nullptr || text.size() > MAXDWORD) return false;
  DWORD length = static_cast<DWORD>(expected);
  return decode(text.data(), static_cast<DWORD>(text.size()), flags, out, &length, nullptr,
                nullptr) &&
         length == expected;
}

}  // namespace

bool DecodeBase64Groups(const std::string& text, std::uint8_t* out) {
  if (text.size() % 4 != 0) return false;
  return Decode(text, CRYPT_STRING_BASE64, out, text.size() / 4 * 3);
}

bool DecodeHexPairs(const std::string& text, std::uint8_t* out) {
  if (text.size() % 2 != 0) return false;
  // The form that takes hex digits (blanks too, which it is never given); Wine's decoder knows
  // no CRYPT_STRING_HEXRAW.
  return Decode(text, CRYPT_STRING_HEX, out, text.size() / 2);
}

}  // namespace veridune
