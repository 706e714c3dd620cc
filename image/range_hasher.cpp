/*
 * Feeds each piece of the pass to the running hashes, split wherever a range begins or ends, so
 * that a range's hash takes just its own bytes. Adding ranges, closing them and each step of
 * Update end in StartAndEnd, which takes ranges from waiting to active to ended; NextEvent then
 * bounds the next step. Ranges have to be added in order of begin, since a single cursor starts
 * them, and Finish comes last.
 */
#include "image/range_hasher.h"

#include <algorithm>
#include <limits>

namespace veridune {

struct RangeHasher::Range {
  std::size_t id = 0;
  std::uint64_t begin = 0;
  std::optional<std::uint64_t> end;
  std::unique_ptr<Sha256> hash;  // none for a prefix of the whole
  bool ended = false;
  RangeDigest result;
};

RangeHasher::RangeHasher(bool whole) : whole_(whole) {}

RangeHasher::~RangeHasher() = default;

void RangeHasher::AddRange(std::size_t id, std::uint64_t begin, std::optional<std::uint64_t> end) {
  Range range;
  range.id = id;
  range.begin = std::max(begin, position_);
  range.end = end;
  ranges_.push_back(std::move(range));
  StartAndEnd();
}

void RangeHasher::CloseOpenRanges(std::uint64_t end) {
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (!ranges_[i].end) ranges_[i].end = std::max(end, position_);
  }
  StartAndEnd();
}

void RangeHasher::Update(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    // StartAndEnd has left the next begin or end past position_, so a chunk is never empty. At
    // position 0 with a range due to begin at 512, a piece of 4096 bytes is hashed as 512 and then
    // 3584.
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, NextEvent() - position_));
    if (whole_) whole_hash_.Update(data, chunk);
    for (const std::size_t i : active_) {
      if (ranges_[i].hash) ranges_[i].hash->Update(data, chunk);
    }
    position_ += chunk;
    data += chunk;
    n -= chunk;
    StartAndEnd();
  }
}

void RangeHasher::Finish(Sha256Digest* whole, std::vector<RangeDigest>* ranges) {
  for (Range& range : ranges_) {
    if (!range.end || *range.end > position_) range.end = position_;
  }
  StartAndEnd();
  for (Range& range : ranges_) {
    if (!range.ended) {  // begins past the end of the pass: no bytes
      // A fresh hash gives the digest of no bytes; without it End would take the whole's digest so
      // far.
      range.hash = std::make_unique<Sha256>();
      End(range);
    }
  }
  // Comes after the ranges have ended, as End may still take a prefix's digest from whole_hash_.
  if (whole_) *whole = whole_hash_.Finish();
  ranges->clear();
  for (const Range& range : ranges_) ranges->push_back(range.result);
}

void RangeHasher::StartAndEnd() {
  // Starts come before ends, so a range with no bytes begins and ends in one call.
  for (; next_to_start_ < ranges_.size() && ranges_[next_to_start_].begin <= position_;
       ++next_to_start_) {
    Range& range = ranges_[next_to_start_];
    // A range from the first byte is the whole hash taken at its end.
    if (!(whole_ && range.begin == 0)) range.hash = std::make_unique<Sha256>();
    active_.push_back(next_to_start_);
  }
  for (const std::size_t i : active_) {
    if (ranges_[i].end && *ranges_[i].end <= position_) End(ranges_[i]);
  }
  active_.erase(std::remove_if(active_.begin(), active_.end(),
                               [this](std::size_t i) { return ranges_[i].ended; }),
                active_.end());
}

std::uint64_t RangeHasher::NextEvent() const {
  std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
  if (next_to_start_ < ranges_.size()) next = ranges_[next_to_start_].begin;
  for (const std::size_t i : active_) {
    if (ranges_[i].end) next = std::min(next, *ranges_[i].end);
  }
  return next;
}

void RangeHasher::End(Range& range) {
  range.result.id = range.id;
  range.result.range = {range.begin, std::max(range.begin, position_)};
  range.result.digest = range.hash ? range.hash->Finish() : whole_hash_.DigestSoFar();
  range.hash.reset();
  range.ended = true;
}

}  // namespace veridune
