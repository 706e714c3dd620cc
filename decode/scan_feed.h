// Feeds the finders of encoded images from the plain scan's own blocks: one pass over each
// file serves the scan and every finder.
#pragma once

#include <vector>

#include "decode/encoding.h"
#include "detect/scanner.h"

namespace veridune::decode {

class ScanFeed : public ScanObserver {
 public:
  // Each block the scan reads goes to every finder, then to next (may be null), which also
  // chooses where blocks are read. The finders must outlive the feed.
  ScanFeed(std::vector<CandidateFinder*> finders, ScanObserver* next)
      : finders_(std::move(finders)), next_(next) {}

  std::uint8_t* NextBlock(std::size_t n) override {
    return next_ != nullptr ? next_->NextBlock(n) : nullptr;
  }
  void BlockScanned(const std::uint8_t* block, std::uint64_t position, std::size_t n,
                    std::uint64_t examined_end,
                    const std::vector<std::uint64_t>& headers) override {
    for (CandidateFinder* finder : finders_) finder->Feed(position, block, n);
    if (next_ != nullptr) next_->BlockScanned(block, position, n, examined_end, headers);
  }

  // Every finder's candidates, ascending by offset.
  void Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates);

 private:
  std::vector<CandidateFinder*> finders_;
  ScanObserver* next_;
};

}  // namespace veridune::decode
