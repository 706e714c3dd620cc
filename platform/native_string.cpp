#include "platform/native_string.h"

namespace veridune {

// The same on both systems: NextCharacter knows what each one's units may hold.
bool IsExactUtf8(const NativeString& text) {
  char32_t character;
  for (std::size_t i = 0; i < text.size();) {
    if (!NextCharacter(text, &i, &character)) return false;
  }
  return true;
}

}  // namespace veridune
