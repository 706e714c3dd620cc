/*
 * Writes bytes out as base64 or hex text and notes, while laying the characters down, where the
 * encoded payload starts and ends, so tests can check the finder against positions it did not
 * compute. EncodeText cuts the text into tokens, works out which ones hold the payload's first and
 * last bits, then joins them with separators and measures. FindInBlocks feeds such a text to a
 * finder in overlapping pieces, and the readers load whole files as payloads.
 */
#include "tests/decode/text_fixtures.h"

#include <fstream>
#include <iterator>

#include "decode/text_finder.h"

namespace veridune::testing {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with its padding.
std::string Base64(const TextBytes& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = bytes[i] << 16;
    if (n > 1) group |= bytes[i + 1] << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n bytes fills n + 1 characters and the rest is padding: the single byte 0x4D
      // gives 19 and 16, so "TQ==".
      text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

}  // namespace

TextBytes TextOf(const std::string& text) { return TextBytes(text.begin(), text.end()); }

TextBytes Widen(const TextBytes& narrow) {
  TextBytes wide;
  for (const std::uint8_t c : narrow) {
    wide.push_back(c);
    wide.push_back(0);
  }
  return wide;
}

EncodedText EncodeText(const TextBytes& payload, const TextShape& shape) {
  TextBytes stream;
  for (std::size_t i = 0; i < shape.lead; ++i)
    stream.push_back(static_cast<std::uint8_t>(0x20 + i * 7));
  stream.insert(stream.end(), payload.begin(), payload.end());
  // The characters in tokens (base64: one a character; hex: one a byte) and, for each byte of
  // the stream, the token of its first bits and of its last.
  std::vector<std::string> tokens;
  std::size_t first_token = 0;
  std::size_t last_token = 0;
  std::size_t last_char_in_token = 0;  // characters of the last token up to the program's end
  const std::size_t last_byte = stream.size() - 1;
  if (shape.method == decode::Method::kHex) {
    const char* digits = shape.upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
    for (const std::uint8_t b : stream) {
      const std::string pair = {digits[b >> 4], digits[b & 15]};
      tokens.push_back(shape.hex == HexStyle::kPlain     ? pair
                       : shape.hex == HexStyle::kEscaped ? "\\x" + pair
                                                         : "0x" + pair);
    }
    first_token = shape.lead;
    last_token = last_byte;
    last_char_in_token = tokens[last_token].size();
  } else {
    for (const char c : Base64(stream)) tokens.push_back(std::string(1, c));
    first_token = shape.lead / 3 * 4;
    // Byte r of a group has its last bits in character r + 1. With last_byte 4 that is 1 * 4 + 1 +
    // 1 = token 6, so padding after it stays out of the span.
    last_token = last_byte / 3 * 4 + last_byte % 3 + 1;
    last_char_in_token = 1;
  }
  const bool list = shape.method == decode::Method::kHex && shape.hex == HexStyle::kList;
  const std::string line_break = !shape.line_end.empty() ? shape.line_end
                                 : shape.crlf            ? "\r\n"
                                                         : "\n";
  std::string text;
  std::uint64_t image_offset = 0;
  std::uint64_t image_end = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) {
      if (list) text += ',';
      // Lines are counted in tokens, lead included, and no break follows the last one. In a list
      // the comma stays at the line's end and the break replaces the blank.
      const bool wrap = shape.line_length > 0 && i % shape.line_length == 0;
      if (wrap) {
        text += line_break;
      } else if (list) {
        text += ' ';
      }
    }
    // Measured after the separator and before the token is added, so a break just before the
    // payload is not counted, while those inside it are.
    if (i == first_token) image_offset = text.size();
    if (i == last_token) image_end = text.size() + last_char_in_token;
    text += tokens[i];
  }
  EncodedText encoded;
  encoded.bytes = TextOf(text);
  encoded.image_offset = image_offset;
  encoded.image_span = image_end - image_offset;
  // Widening comes last because it turns each character into two bytes, which simply doubles
  // offset and span.
  if (shape.method == decode::Method::kBase64Utf16 || shape.utf16) {
    encoded.bytes = Widen(encoded.bytes);
    encoded.image_offset *= 2;
    encoded.image_span *= 2;
  }
  return encoded;
}

std::vector<decode::EncodedCandidate> FindInBlocks(const TextBytes& file, std::size_t block,
                                                   std::size_t reread) {
  decode::TextFinder finder;
  for (std::size_t position = 0; position < file.size();) {
    const std::size_t start = position >= reread ? position - reread : 0;
    // The reread bytes come on top of block, so each turn still advances by block: at position 9
    // with block 3 and reread 7, it feeds 10 bytes from 2 and moves to 12. block must be at least
    // 1 or the loop never ends.
    const std::size_t n = std::min(block + (position - start), file.size() - start);
    finder.Feed(start, file.data() + start, n);
    position = start + n;
  }
  std::vector<decode::EncodedCandidate> candidates;
  finder.Finish(file.size(), &candidates);
  return candidates;
}

TextBytes ReadBytes(const std::filesystem::path& path) {
  // A file that cannot be opened yields no characters, hence the empty result callers test for.
  std::ifstream in(path, std::ios::binary);
  return TextBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TextBytes ReadProgram(const std::string& path) {
#ifdef _WIN32
  return ReadBytes("Z:" + path);  // the Linux folders, as Wine shows them
#else
  return ReadBytes(path);
#endif
}

}  // namespace veridune::testing
