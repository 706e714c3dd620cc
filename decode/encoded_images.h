// One file's plain scan and its encoded images from the same pass: the scan feeds the finders
// from its own blocks, then each candidate is confirmed through its decoded view.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/binary_finder.h"
#include "decode/confirm.h"
#include "decode/scan_feed.h"
#include "decode/text_finder.h"
#include "detect/block_buffer.h"
#include "detect/scanner.h"

namespace veridune::decode {

// The finders of every encoding, fed one scan's blocks through observer() (before next, which
// also chooses where blocks are read) and asked at the scan's end.
class EncodedFinders {
 public:
  EncodedFinders(const Signatures& signatures, ScanObserver* next)
      : binary_(signatures), feed_({&binary_, &text_}, next) {}
  EncodedFinders(const EncodedFinders&) = delete;
  EncodedFinders& operator=(const EncodedFinders&) = delete;

  ScanObserver* observer() { return &feed_; }
  // Every finder's candidates for a file of length bytes, ascending by offset.
  void Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) {
    feed_.Finish(length, candidates);
  }

 private:
  BinaryFinder binary_;
  TextFinder text_;
  ScanFeed feed_;
};

// Scans the first length bytes of file into block (observer, if any, told of every block as
// by ScanFile) and confirms the candidates of every finder (the byte transforms' and the
// texts'): *images in file order. A scan
// that fails leaves *images empty; a read that fails while confirming is the result's error.
ScanResult ScanWithEncodedImages(ReadableFile& file, std::uint64_t length,
                                 const Signatures& signatures, BlockBuffer& block,
                                 std::vector<EncodedImage>* images,
                                 ScanObserver* observer = nullptr);

}  // namespace veridune::decode
