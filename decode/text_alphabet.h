// The characters the text encodings are made of, shared by the finder and the decoded views:
// the base64 alphabet, hex digits, and the line breaks a wrapped text holds.
#pragma once

#include <array>
#include <cstdint>

namespace veridune::decode {

namespace internal {
constexpr std::array<std::int8_t, 256> Base64Values() {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<std::uint8_t>(alphabet[i])] = std::int8_t(i);
  return values;
}
constexpr std::array<std::int8_t, 256> HexValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  for (int i = 0; i < 10; ++i) values['0' + i] = std::int8_t(i);
  for (int i = 0; i < 6; ++i) values['a' + i] = values['A' + i] = std::int8_t(10 + i);
  return values;
}
inline constexpr std::array<std::int8_t, 256> kBase64Values = Base64Values();
inline constexpr std::array<std::int8_t, 256> kHexValues = HexValues();
}  // namespace internal

// The 6-bit value of a character of the standard base64 alphabet, or -1 ('=' included).
inline int Base64Value(int c) { return c < 0 ? -1 : internal::kBase64Values[c & 0xFF]; }
// The value of a hex digit of either case, or -1.
inline int HexValue(int c) { return c < 0 ? -1 : internal::kHexValues[c & 0xFF]; }
// Wrapped text: CR and LF lie between the characters of one text and belong to none.
inline bool IsLineBreak(int c) { return c == '\r' || c == '\n'; }

// How the bytes of a text hold its characters: one byte each, or UTF-16LE (each character
// followed by a zero byte).
enum class TextWidth : std::uint8_t { kNarrow = 1, kUtf16 = 2 };

}  // namespace veridune::decode
