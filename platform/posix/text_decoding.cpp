#include "platform/text_decoding.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>

namespace veridune {

bool DecodeBase64Groups(const std::string& text, std::uint8_t* out) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return false;
  if (text.empty()) return true;
  // Without padding the block's length is exactly three bytes a group.
  const int length = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  return length >= 0 && static_cast<std::size_t>(length) == text.size() / 4 * 3;
}

bool DecodeHexPairs(const std::string& text, std::uint8_t* out) {
  if (text.size() % 2 != 0) return false;
  if (text.empty()) return true;
  // No separator ('\0'): the digits in pairs, read up to the string's own end.
  std::size_t length = 0;
  if (OPENSSL_hexstr2buf_ex(out, text.size() / 2, &length, text.c_str(), '\0') != 1) {
    ERR_clear_error();
    return false;
  }
  return length == text.size() / 2;
}

}  // namespace veridune
