/*
 * Writes a digest as text, high half of each byte first: 0x0a becomes "0a".
 */
#include "platform/sha256.h"

namespace veridune {

std::string HexDigest(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace veridune
