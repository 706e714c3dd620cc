#include "decode/encoded_images.h"

#include "decode/binary_finder.h"
#include "decode/encoded_view.h"
#include "decode/scan_feed.h"
#include "decode/text_finder.h"

namespace veridune::decode {

ScanResult ScanWithEncodedImages(ReadableFile& file, std::uint64_t length,
                                 const Signatures& signatures, BlockBuffer& block,
                                 std::vector<EncodedImage>* images, ScanObserver* observer) {
  BinaryFinder binary(signatures);
  TextFinder text;
  ScanFeed feed({&binary, &text}, observer);
  ScanResult scan = ScanFile(file, length, signatures, block, nullptr, &feed);
  if (scan.end != ScanEnd::kComplete) return scan;
  std::vector<EncodedCandidate> candidates;
  feed.Finish(length, &candidates);
  if (SystemError error = ConfirmCandidates(file, length, candidates, signatures, block, images);
      error.failed()) {
    images->clear();
    scan.end = ScanEnd::kReadFailed;
    scan.error = error;
  }
  return scan;
}

}  // namespace veridune::decode
