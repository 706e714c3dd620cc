// How a program hidden in a file is encoded: what a finder proposes, what a decoded view reads
// through, and what the reports name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veridune::decode {

enum class Method {
  kXor,          // byte i of the image XOR key[i mod key length]
  kAdd,          // each byte plus a constant (mod 256)
  kRol,          // each byte rotated left by 1 to 7 bits
  kXorIndex,     // byte i XOR (k + i) mod 256
  kReversed,     // the image's bytes in reverse order
  kReversedXor,  // reversed, then each byte XOR one byte
  kBase64,       // base64 text, on one line or wrapped in lines ending in LF or CR LF
  kBase64Utf16,  // the same text stored as UTF-16LE (each character followed by a zero byte)
  kHex,          // hex digits: plain, \x-escaped, or 0x.., lists
};

// "xor", "add", "rol", "xor-index", "reversed", "reversed-xor", "base64", "base64-utf16", "hex".
const char* MethodName(Method method);

struct Encoding {
  Method method = Method::kXor;
  // kXor: the key's bytes in the order they meet the image from its first byte on, at its
  // shortest period; kAdd: the constant; kRol: the bit count; kXorIndex: k, the key byte at
  // the image's first byte; kReversedXor: the byte; kBase64 and kBase64Utf16: how many bytes
  // of the M's 3-byte group come before it (0, 1 or 2), since one group can hold "MZ" at two
  // places ("TVpNWg" is "MZMZ"). Empty for kReversed and kHex.
  std::vector<std::uint8_t> key;
};

// One encoded image a finder proposes: where its encoded bytes begin in the file and how it is
// encoded. Only a candidate until its decoded bytes pass the header rule a plain image passes.
struct EncodedCandidate {
  // The 0-based file offset of the encoded byte that decodes to the image's M; for a reversed
  // image the offset of the byte that decodes to its M (its highest byte in the file); for
  // base64 the start of the 4-character group that holds the M's first bits; for hex the M's
  // first digit (or the \x / 0x before it). The reports give where the encoded image's bytes
  // begin, its lowest byte: for a reversed image that is its last byte, not this one
  // (EncodedImage::span, decode/confirm.h).
  std::uint64_t offset = 0;
  Encoding encoding;
};

// Sees a file's bytes once, in order, as the plain scan reads them, and proposes the encoded
// images it finds there. Its state stays bounded whatever the file holds.
class CandidateFinder {
 public:
  virtual ~CandidateFinder() = default;
  // The bytes [position, position + n) of the file. Blocks come in ascending order and may
  // overlap bytes given before (the scan reads some again): only bytes not seen yet count.
  virtual void Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) = 0;
  // The file ended at length: appends every candidate found, ascending by offset.
  virtual void Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) = 0;
};

}  // namespace veridune::decode
