// Where a run of text stands at a position of a file: the machine of a walk forward over its
// units (items, blanks, line breaks, quotes, join characters: decode/text_alphabet.h), its
// state kept between one block and the next, and the counts of an item there from the run's
// start, its first gap or join and its last. Asked at a position, it walks back from there to
// the nearest place a run begins whatever came before, or to where it was last asked, then
// forward; a stretch of items and line breaks alone is counted on the way back. So no unit is
// walked more than twice, whatever the file holds.
#pragma once

#include <cstdint>

#include "decode/text_alphabet.h"

namespace veridune::decode {

class TextRun {
 public:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  // An item's place counted from its run's start, from the run's first gap or join and from
  // its last: a text may begin at any of them (a run joins a word before a line break to the
  // text after it, "base64" in a mail's header; each string of a JSON array is a text of its
  // own). kNone where the run has no such place.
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

  // A run of which nothing before start is known: a text begins there at the earliest.
  explicit TextRun(std::uint64_t start = 0) : state_{start} {}

  std::uint64_t counted_to() const { return state_.counted_to; }

  // The counts of an item at p (base64 characters, or hex digits) in units of width, the run
  // brought to p. bytes holds the file from base on, every unit from counted_to() to p in it.
  Counts CountTo(const std::uint8_t* bytes, std::uint64_t base, std::uint64_t p, TextWidth width,
                 bool hex);

 private:
  struct State {
    std::uint64_t counted_to = 0;  // every unit before this has been counted
    std::uint64_t count = 0;       // items of the run before counted_to
    std::uint64_t first = kNone;   // count at the run's first gap or join, kNone before one
    std::uint64_t last = kNone;    // count at its last
    std::uint8_t state = 0;        // where the machine stands (text_run.cpp)
    std::uint8_t quote = 0;        // in a join: its quote
    std::uint8_t join_units = 0;   // in a join: units after its first quote
  };
  // Brings run to p where the units back from p are items and line breaks up to a unit that
  // ends every run or to where it was counted to; false, with *stop where they end, if not.
  template <std::uint64_t kStep>
  static bool CountItemsAndLineBreaks(const std::uint8_t* bytes, std::uint64_t base, State& run,
                                      std::uint64_t p, std::uint8_t item, std::uint64_t* stop);
  // Brings run to p the long way, by a walk forward, the units from q to p being items and
  // line breaks.
  template <std::uint64_t kStep>
  static void WalkRun(const std::uint8_t* bytes, std::uint64_t base, State& run, std::uint64_t q,
                      std::uint64_t p, std::uint8_t item);

  State state_;
};

}  // namespace veridune::decode
