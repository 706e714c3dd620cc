#include "decode/encoded_images.h"

#include "decode/binary_finder.h"
#include "decode/scan_feed.h"

namespace veridune::decode {

ScanResult ScanWithEncodedImages(ReadableFile& file, std::uint64_t length,
                                 const Signatures& signatures, BlockBuffer& block,
                                 std::vector<EncodedImage>* images, ScanObserver* observer) {
  BinaryFinder finder(signatures);
  ScanFeed feed({&finder}, observer);
  ScanResult scan = ScanFile(file, length, signatures, block, nullptr, &feed);
  if (scan.end != ScanEnd::kComplete) return scan;
  std::vector<EncodedCandidate> candidates;
  feed.Finish(length, &candidates);
  if (SystemError error =
          ConfirmBinaryCandidates(file, length, candidates, signatures, block, images);
      error.failed()) {
    images->clear();
    scan.end = ScanEnd::kReadFailed;
    scan.error = error;
  }
  return scan;
}

}  // namespace veridune::decode
