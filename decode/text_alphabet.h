// The characters the text encodings are made of, shared by the finder and the decoded views:
// the base64 alphabet, hex digits, and what lies between two characters of one text.
//
// Between two items of a text (base64 characters, hex digits or values) lies nothing, a gap or
// a join: a gap is blanks and line breaks holding at least one line break (wrapped lines, blank
// lines, indentation); a join is a quote, at most kMostJoin join characters and the same quote
// (string literals joined). Blanks alone join nothing: words of prose stay apart.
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
constexpr bool IsLineBreak(int c) { return c == '\r' || c == '\n'; }
// Indented text: spaces and tabs beside a line break belong to none either.
constexpr bool IsBlank(int c) { return c == ' ' || c == '\t'; }
constexpr bool IsQuote(int c) { return c == '"' || c == '\''; }
// What may lie between the quotes that join two string literals of one text ("..." +
// "...", "...",\n"...", '...' & '...', "..." & _ (a macro's line continued), "..." \,
// b"..."): blanks, line breaks, the operators that join them, a bytes literal's b.
constexpr bool IsJoinChar(int c) {
  return IsBlank(c) || IsLineBreak(c) || c == '+' || c == ',' || c == '&' || c == '.' ||
         c == '\\' || c == '_' || c == 'b';
}
// The most units between the two quotes of a join.
inline constexpr int kMostJoin = 64;

// What each byte is to the finder's walks, as bits.
namespace internal {
enum CharClass : std::uint8_t {
  kBase64Char = 1,
  kHexDigit = 2,
  kLineBreak = 4,
  kBlank = 8,
  kQuote = 16,
  kJoinChar = 32,
};
// What may lie in a run of items besides them: a unit of none of these ends it.
constexpr std::uint8_t kBetweenItems = kLineBreak | kBlank | kQuote | kJoinChar;
constexpr std::array<std::uint8_t, 256> Classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = (internal::kBase64Values[c] >= 0 ? kBase64Char : 0) |
                 (internal::kHexValues[c] >= 0 ? kHexDigit : 0) |
                 (IsLineBreak(c) ? kLineBreak : 0) | (IsBlank(c) ? kBlank : 0) |
                 (IsQuote(c) ? kQuote : 0) | (IsJoinChar(c) ? kJoinChar : 0);
  }
  return classes;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = Classes();

}  // namespace internal

// How the bytes of a text hold its characters: one byte each, or UTF-16LE (each character
// followed by a zero byte).
enum class TextWidth : std::uint8_t { kNarrow = 1, kUtf16 = 2 };

}  // namespace veridune::decode
