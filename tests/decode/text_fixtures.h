// The test's own writer of encoded text: programs as base64 or hex in every form a dropper
// stores them in, with where the program's text begins and ends, known by construction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/encoding.h"

namespace veridune::testing {

using TextBytes = std::vector<std::uint8_t>;

enum class HexStyle { kPlain, kEscaped, kList };

struct TextShape {
  decode::Method method = decode::Method::kBase64;
  HexStyle hex = HexStyle::kPlain;
  std::size_t line_length = 0;  // characters a line (hex: values a line); 0 for one line
  bool crlf = false;
  std::string line_end;  // written where a line ends instead of LF or CR LF, when not empty
  bool upper_hex = false;
  bool utf16 = false;  // hex stored as UTF-16LE (kBase64Utf16 is always)
  // Bytes encoded before the program in the same text: base64 puts the program's M at
  // lead % 3 within its group.
  std::size_t lead = 0;
};

struct EncodedText {
  TextBytes bytes;                 // the text as stored (UTF-16LE widened)
  std::uint64_t image_offset = 0;  // the M's group (base64) or its first digit, \x or 0x (hex)
  std::uint64_t image_span = 0;    // from there to the end of the last character of the program
};

// payload encoded in that shape, after shape.lead bytes of its own (not "MZ").
EncodedText EncodeText(const TextBytes& payload, const TextShape& shape);

// The text finder's candidates for file, fed in blocks of that size, each read again from
// reread bytes before it.
std::vector<decode::EncodedCandidate> FindInBlocks(const TextBytes& file, std::size_t block,
                                                   std::size_t reread = 0);

inline constexpr char kWinePrograms[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";

// Narrow text as UTF-16LE.
TextBytes Widen(const TextBytes& narrow);
TextBytes TextOf(const std::string& text);

TextBytes ReadBytes(const std::filesystem::path& path);
// A program from the system's folders, or empty when it is not there: the test skips.
TextBytes ReadProgram(const std::string& path);

}  // namespace veridune::testing
