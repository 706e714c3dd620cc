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
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // Where a run of items stands at a position: what a forward walk of the text would know
  // there, so that a walk can go on from it in the next block.
  struct Run {
    std::uint64_t counted_to = 0;  // every unit before this has been counted
    std::uint64_t count = 0;       // items of the run before counted_to
    std::uint64_t first = kNone;   // count at the run's first gap or join, kNone before one
    std::uint64_t last = kNone;    // count at its last
    std::uint8_t state = 0;        // RunState (text_finder.cpp)
    std::uint8_t quote = 0;        // in a join: its quote
    std::uint8_t join_units = 0;   // in a join: units after its first quote
  };
  // An item's place counted from its run's start, from the run's first gap or join and from
  // its last: a text may begin at any of them (a run joins a word before a line break to the
  // text after it, "base64" in a mail's header; a JSON array's strings are joined).
  struct Counts {
    std::uint64_t run;
    std::uint64_t after_first;
    std::uint64_t after_last;
    // Whether one of them puts the item at rest modulo modulus, with at least before items
    // ahead of it in the text it begins.
    bool Places(std::uint64_t rest, std::uint64_t modulus, std::uint64_t before) const {
      for (const std::uint64_t n : {run, after_first, after_last}) {
        if (n != kNone && n >= before && n % modulus == rest) return true;
      }
      return false;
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
  Counts CountBefore(const Window& window, Run& run, std::uint64_t p, TextWidth width, bool hex);
  // Brings run to p where the units back from p are items and line breaks up to a unit that
  // ends every run or to where it was counted to; false, with *stop where they end, if not.
  template <std::uint64_t kStep>
  static bool CountItemsAndLineBreaks(const Window& window, Run& run, std::uint64_t p,
                                      std::uint8_t item, std::uint64_t* stop);
  // Brings run to p the long way, by a walk forward, the units from q to p being items and
  // line breaks.
  template <std::uint64_t kStep>
  static void WalkRun(const Window& window, Run& run, std::uint64_t q, std::uint64_t p,
                      std::uint8_t item);
  void Add(std::uint64_t offset, Method method, std::uint8_t alignment);

  std::uint64_t seen_ = 0;      // bytes given so far
  std::uint64_t examined_ = 0;  // every anchor before this has been looked at
  std::array<std::uint8_t, 2 * kTail> stitch_{};
  std::size_t tail_n_ = 0;  // the last tail_n_ bytes seen, at stitch_'s start
  Run narrow_;              // base64 of one byte a character
  Run utf16_[2];            // base64 in UTF-16LE, at even and at odd offsets
  Run hex_;                 // hex digits
  Run hex_utf16_[2];        // hex digits in UTF-16LE
  std::vector<Found> found_;
};

}  // namespace veridune::decode
