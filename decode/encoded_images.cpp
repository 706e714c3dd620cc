/*
 * Runs the plain scan with the finders listening to its blocks, then confirms what they proposed
 * by reading the file again through decoded views. Confirmation reuses the scan's block buffer, so
 * it starts only once the scan is over.
 */
#include "decode/encoded_images.h"

#include "decode/encoded_view.h"

namespace veridune::decode {

ScanResult ScanWithEncodedImages(ReadableFile& file, std::uint64_t length,
                                 const Signatures& signatures, BlockBuffer& block,
                                 std::vector<EncodedImage>* images, ScanObserver* observer) {
  EncodedFinders finders(signatures, observer);
  ScanResult scan = ScanFile(file, length, signatures, block, nullptr, finders.observer());
  if (scan.end != ScanEnd::kComplete) return scan;
  std::vector<EncodedCandidate> candidates;
  finders.Finish(length, &candidates);
  if (SystemError error = ConfirmCandidates(file, length, candidates, signatures, block, images);
      error.failed()) {
    // Images confirmed before the failed read are dropped too, so a failed result carries no
    // partial list.
    images->clear();
    scan.end = ScanEnd::kReadFailed;
    scan.error = error;
  }
  return scan;
}

}  // namespace veridune::decode
