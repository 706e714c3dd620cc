// Finds programs stored as text in one pass over a file: base64 (one line or wrapped in lines
// ending in LF or CR LF, at each of the three places a program's first byte can take in a
// 3-byte group, narrow or UTF-16LE) and hex digits (plain, \x-escaped, 0x.. lists).
//
// A candidate is the text of "MZ" where a decoder of the run of text would put it: the few
// characters that encode M and Z, and the run's characters before them counted from the run's
// start or from its first line break (the group a base64 character falls in, the pair a hex
// digit falls in). Runs
// are counted lazily: only where those few characters appear is the run behind them walked,
// and no byte is walked twice, so the work is linear in the file whatever it holds and most
// bytes cost one look in a table. Whether a candidate is a program is the header rule's to
// say, on its decoded view (decode/text_view.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/encoding.h"
#include "decode/text_alphabet.h"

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

  // Bytes kept from one block to the next: what a pattern near a block's edge looks at.
  static constexpr std::size_t kTail = 64;

 private:
  static constexpr std::uint64_t kNoBreak = ~std::uint64_t{0};
  // Where a run of characters stands at a position: how many characters of it lie before.
  struct Run {
    std::uint64_t counted_to = 0;  // every unit before this has been counted
    std::uint64_t count = 0;       // characters of the run that goes on at counted_to
    // Of them, those after the run's first line break; kNoBreak before it has one.
    std::uint64_t after_break = kNoBreak;
  };
  // A character's place counted from its run's start and from the run's first line break: a
  // text may begin at either (a run joins a word before a line break to the text after it,
  // "base64" in a mail's header, say).
  struct Counts {
    std::uint64_t run;
    std::uint64_t after_break;
    // Whether one of the two puts the character at rest modulo modulus, with at least before
    // characters ahead of it in the text it begins.
    bool Places(std::uint64_t rest, std::uint64_t modulus, std::uint64_t before) const {
      return (run >= before && run % modulus == rest) ||
             (after_break != kNoBreak && after_break >= before && after_break % modulus == rest);
    }
  };
  // What one call looks at: bytes of the file from position on.
  struct Window {
    const std::uint8_t* bytes;
    std::uint64_t position;
    std::size_t n;
    // The byte at a file offset, or -1 outside the window.
    int At(std::uint64_t offset) const {
      return offset >= position && offset - position < n ? bytes[offset - position] : -1;
    }
  };
  struct Found {
    std::uint64_t offset;
    Method method;
    std::uint8_t alignment;
  };

  void Examine(const Window& window, std::uint64_t from, std::uint64_t to);
  void AtBase64Anchor(const Window& window, std::uint64_t p, TextWidth width);
  void AtHexAnchor(const Window& window, std::uint64_t p);
  Counts CountBefore(const Window& window, Run& run, std::uint64_t p, TextWidth width, bool hex);
  void Add(std::uint64_t offset, Method method, std::uint8_t alignment);

  std::uint64_t seen_ = 0;      // bytes given so far
  std::uint64_t examined_ = 0;  // every anchor before this has been looked at
  std::array<std::uint8_t, 2 * kTail> stitch_{};
  std::size_t tail_n_ = 0;  // the last tail_n_ bytes seen, at stitch_'s start
  Run narrow_;              // base64 of one byte a character
  Run utf16_[2];            // base64 in UTF-16LE, at even and at odd offsets
  Run hex_;                 // hex digits
  std::vector<Found> found_;
};

}  // namespace veridune::decode
