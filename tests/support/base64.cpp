#include "tests/support/base64.h"

#ifdef _WIN32
#include <windows.h>

#include <wincrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <cstring>

namespace veridune::testing {

std::optional<std::string> DecodeBase64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // OpenSSL decodes, but takes "=" anywhere and skips blanks: the form is checked here.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (text[i] == '\0' || std::strchr(kAlphabet, text[i]) == nullptr) return std::nullopt;
  }
  std::string bytes(text.size() / 4 * 3, '\0');
#ifdef _WIN32
  // Loaded from the system's folder, not imported: crypt32.dll is no Known DLL, and an
  // import would let a planted copy beside the tests stand in (HardenedBinariesTest).
  using Decode = decltype(&CryptStringToBinaryA);
  static const Decode decode = []() -> Decode {
    const HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (crypt32 == nullptr) return nullptr;
    return reinterpret_cast<Decode>(
        reinterpret_cast<void*>(GetProcAddress(crypt32, "CryptStringToBinaryA")));
  }();
  if (decode == nullptr) return std::nullopt;
  // Crypt32 gives the bytes without the padding's.
  DWORD length = static_cast<DWORD>(bytes.size());
  if (!text.empty() && !decode(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                               reinterpret_cast<BYTE*>(bytes.data()), &length, nullptr, nullptr)) {
    return std::nullopt;
  }
  if (!text.empty() && length != bytes.size() - padding) return std::nullopt;
#else
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
#endif
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace veridune::testing
