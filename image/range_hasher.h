// The SHA-256 of a file's bytes and of ranges of them (its images), from one pass over the
// bytes in order, given in pieces of any size. A range is added before the pass reaches its
// start; its end may stay open until a later header closes it (an image of no known size ends
// at the next header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sha256.h"

namespace veridune {

struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // no bytes when end <= begin
};

struct RangeDigest {
  std::size_t id = 0;  // the caller's name for the range
  ByteRange range;     // the bytes hashed: the range as it ended, cut where the pass ended
  Sha256Digest digest{};
};

class RangeHasher {
 public:
  // whole: also the digest of every byte given; a range from the first byte is then a prefix
  // of it, whose bytes are not hashed twice.
  explicit RangeHasher(bool whole);
  ~RangeHasher();
  RangeHasher(const RangeHasher&) = delete;
  RangeHasher& operator=(const RangeHasher&) = delete;

  // A range from begin, which is not before position() nor before the ranges added so far, to
  // end; or open (no end) until CloseOpenRanges.
  void AddRange(std::size_t id, std::uint64_t begin, std::optional<std::uint64_t> end);
  // The open ranges end at end, which is not before position().
  void CloseOpenRanges(std::uint64_t end);
  // The next n bytes, those at position().
  void Update(const std::uint8_t* data, std::size_t n);
  std::uint64_t position() const { return position_; }

  // Ends the pass: a range still open or reaching past position() ends there, one not begun
  // is empty. The digest of every byte given (whole only) and of each range, in the order
  // added.
  void Finish(Sha256Digest* whole, std::vector<RangeDigest>* ranges);

 private:
  struct Range;
  // Begins the ranges that begin at position_ and ends those that end there.
  void StartAndEnd();
  // Where the next range begins or ends after position_, if anywhere.
  std::uint64_t NextEvent() const;
  void End(Range& range);

  const bool whole_;
  Sha256 whole_hash_;
  std::uint64_t position_ = 0;
  std::vector<Range> ranges_;
  std::size_t next_to_start_ = 0;
  std::vector<std::size_t> active_;  // begun and not ended
};

}  // namespace veridune
