/*
 * Native text here is already bytes, so FromUtf8 is a plain copy, while NextCharacter decodes
 * UTF-8 by hand.
 */
#include "platform/native_string.h"

#include "platform/utf8_bytes.h"

#include <cstddef>

namespace veridune {

std::string ToUtf8(const NativeString& text) { return BytesAsUtf8(text); }

NativeString FromUtf8(const std::string& text) { return text; }

bool NextCharacter(const NativeString& text, std::size_t* at, char32_t* character) {
  const std::size_t length = Utf8SequenceLength(text, *at);
  if (length == 0) {
    *character = static_cast<unsigned char>(text[(*at)++]);
    return false;
  }
  // Indexed by sequence length. E2 82 AC has length 3: E2 & 0F gives 2, then 82 and AC add six
  // bits each, making U+20AC.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(text[*at]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) {
    value = value << 6 | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
  }
  *at += length;
  *character = value;
  return true;
}

}  // namespace veridune
