/*
 * Undoes the quoting of shown paths and checks that a text holds no control characters.
 * ReadShownPath walks a quoted text once, collecting plain characters and decoded escapes as UTF-8
 * bytes and converting them to native form in runs, while a lone surrogate goes straight into the
 * path. Malformed escapes give no path at all.
 */
#include "tests/cli/terminal_reader.h"

#include <cstdlib>

namespace veridune::testing {
namespace {

// Builds one to four bytes by the size of c: 0x202E gives E2 80 AE. Surrogates are kept out by the
// caller.
std::string Utf8Of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000) {
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  }
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

bool ReadHex(const std::string& digits, unsigned long* value) {
  if (digits.empty() || digits.size() > 6) return false;
  char* end = nullptr;
  *value = std::strtoul(digits.c_str(), &end, 16);
  // strtoul stops at the first character it cannot use, so "9g" is refused because end is not at
  // the terminator.
  return *end == '\0';
}

}  // namespace

std::optional<NativeString> ReadShownPath(const std::string& shown) {
  // Without an opening quote nothing is an escape, and backslashes stay as they are.
  if (shown.empty() || shown[0] != '"') return FromUtf8(shown);
  if (shown.size() < 2 || shown.back() != '"') return std::nullopt;
  const std::string inner = shown.substr(1, shown.size() - 2);
  NativeString path;
  std::string run;  // plain text not yet added to path
  const auto add_run = [&] {
    // A run is converted as a whole, so a character spread over several bytes is not split.
    path += FromUtf8(run);
    run.clear();
  };
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') return std::nullopt;
    if (inner[i] != '\\') {
      run += inner[i];
      continue;
    }
    if (++i == inner.size()) return std::nullopt;
    const char kind = inner[i];
    const std::string letters = "abtnvfr";
    unsigned long value = 0;
    if (kind == '\\' || kind == '"') {
      run += kind;
    } else if (letters.find(kind) != std::string::npos) {
      // The letters stand in the order of their codes from 0x07 to 0x0D: n has index 3 and gives
      // 0x0A.
      run += static_cast<char>(0x07 + letters.find(kind));
    } else if (kind == 'x') {
      // One byte (on Windows one unit below 0x80, the same thing).
      if (!ReadHex(inner.substr(i + 1, 2), &value) || i + 2 >= inner.size()) return std::nullopt;
      run += static_cast<char>(value);
      i += 2;
    } else if (kind == 'u' && i + 1 < inner.size() && inner[i + 1] == '{') {
      const std::size_t close = inner.find('}', i);
      if (close == std::string::npos || !ReadHex(inner.substr(i + 2, close - i - 2), &value)) {
        return std::nullopt;
      }
      if (value >= 0xD800 && value <= 0xDFFF) {
        // A lone surrogate: a unit of a Windows name, nothing UTF-8 can carry.
        if (sizeof(NativeChar) == 1) return std::nullopt;
        // The text before the surrogate must go in first to keep the order.
        add_run();
        path += static_cast<NativeChar>(value);
      } else {
        run += Utf8Of(static_cast<char32_t>(value));
      }
      // Leaves i on the closing brace; the loop's own step moves past it.
      i = close;
    } else {
      return std::nullopt;
    }
  }
  add_run();
  return path;
}

bool IsInertText(const std::string& text) {
  if (ToUtf8(FromUtf8(text)) != text) return false;  // not valid UTF-8
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

}  // namespace veridune::testing
