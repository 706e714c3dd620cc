// The window's scan of a file when programs stored encoded are looked for too: the plain scan
// and the encoded images of the file in one pass (decode/encoded_images.h), with the progress
// strip the plain scan draws.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "decode/confirm.h"
#include "detect/examine.h"

namespace veridune::ui {

class EncodedScan final : public FileScan {
 public:
  // Listed: at least one encoded image was confirmed.
  ScanResult Scan(ReadableFile& file, std::uint64_t length, const Signatures& signatures,
                  BlockBuffer& block, ScanProgress* progress, bool* listed) override;

  // The encoded images of the file scanned last, in file order; empty after it is taken.
  std::vector<decode::EncodedImage> TakeImages() { return std::exchange(images_, {}); }

 private:
  std::vector<decode::EncodedImage> images_;
};

}  // namespace veridune::ui
