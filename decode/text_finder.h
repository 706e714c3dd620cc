// Finds programs stored as text in one pass over a file: base64 (one line or wrapped in lines
// ending in LF or CR LF, indented, in string literals joined, at each of the three places a
// program's first byte can take in a 3-byte group) and hex digits (plain, \x-escaped, 0x..
// lists), each narrow or UTF-16LE.
//
// A candidate is the text of "MZ" where a decoder of the run of text would put it: the few
// characters that encode M and Z, gaps and joins between them (decode/text_alphabet.h), and
// the run's characters before them counted from the run's start, its first gap or join, or its
// last (the group a base64 character falls in, the pair a hex digit falls in). Runs are counted
// lazily: only where those few characters appear is the run behind them walked, and no byte
// is walked twice but for the end of a run being found, so the work is linear in the file
// whatever it holds and most bytes cost one look in a table. Whether a candidate is a program
// is the header rule's to say, on its decoded view (decode/text_view.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/encoding.h"
#include "decode/text_alphabet.h"
#include "decode/text_run.h"

namespace veridune::decode {

// The most candidates one file gives; a file crafted to hold more is cut there.
inline constexpr std::size_t kMostTextCandidates = std::size_t{1} << 20;

class TextFinder final : public CandidateFinder {
 public:
  TextFinder();
  void Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) override;
  // kBase64 and kBase64Utf16 candidates carry in Encoding::key one byte: how many bytes of
  // the group that holds the M come before it (0, 1 or 2). kHex ones carry no key.
  void Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) override;

  // Bytes kept from one block to the next: what a pattern near a block's edge looks at, its
  // gaps and joins included.
  static constexpr std::size_t kTail = 1024;

 private:
  // What one call looks at: bytes of the file from position on.
  struct Window {
    const std::uint8_t* bytes;
    std::uint64_t position;
    std::size_t n;
    // The byte at a file offset, or -1 outside the window.
    int At(std::uint64_t offset) const {
      return offset >= position && offset - position < n ? bytes[offset - position] : -1;
    }
    // The character of the unit at a file offset: its byte, or -1 outside the window or, in
    // UTF-16, where the unit's second byte is not zero.
    int CharAt(std::uint64_t offset, TextWidth width) const {
      const int c = At(offset);
      return width == TextWidth::kUtf16 && At(offset + 1) != 0 ? -1 : c;
    }
  };
  struct Found {
    std::uint64_t offset;
    Method method;
    std::uint8_t alignment;
  };

  void Examine(const Window& window, std::uint64_t from, std::uint64_t to);
  void AtBase64Anchor(const Window& window, std::uint64_t p, TextWidth width);
  void AtBase64Pattern(const Window& window, std::uint64_t p, TextWidth width, int anchor);
  void AtHexAnchor(const Window& window, std::uint64_t p, TextWidth width);
  void AtHexPattern(const Window& window, std::uint64_t p, TextWidth width);
  // The counts of an item at p in run, which is brought to p.
  static TextRun::Counts CountBefore(const Window& window, TextRun& run, std::uint64_t p,
                                     TextWidth width, bool hex) {
    return run.CountTo(window.bytes, window.position, p, width, hex);
  }
  void Add(std::uint64_t offset, Method method, std::uint8_t alignment);

  std::uint64_t seen_ = 0;      // bytes given so far
  std::uint64_t examined_ = 0;  // every anchor before this has been looked at
  std::array<std::uint8_t, 2 * kTail> stitch_{};
  std::size_t tail_n_ = 0;                       // the last tail_n_ bytes seen, at stitch_'s start
  TextRun narrow_;                               // base64 of one byte a character
  TextRun utf16_[2] = {TextRun(0), TextRun(1)};  // base64 in UTF-16LE, at even and odd offsets
  TextRun hex_;                                  // hex digits
  TextRun hex_utf16_[2] = {TextRun(0), TextRun(1)};  // hex digits in UTF-16LE
  std::vector<Found> found_;
};

}  // namespace veridune::decode
