#include "decode/confirm.h"

#include "decode/byte_transform.h"
#include "detect/scanner.h"

namespace veridune::decode {

SystemError ConfirmView(ReadableFile& view, const Signatures& signatures, BlockBuffer& block,
                        std::optional<ImageFacts>* facts) {
  facts->reset();
  std::uint64_t length = 0;
  if (SystemError error = view.Length(&length); error.failed()) return error;
  const ScanResult scan = ScanPart(view, length, 0, 1, signatures, block);
  if (scan.end == ScanEnd::kReadFailed) return scan.error;
  if (scan.header_offsets.empty()) return {};
  std::vector<ImageFacts> read;
  if (SystemError error = ReadImageFacts(view, length, {0}, &read); error.failed()) return error;
  if (!read.empty() && read[0].size.has_value()) *facts = read[0];
  return {};
}

SystemError ConfirmBinaryCandidates(ReadableFile& file, std::uint64_t length,
                                    const std::vector<EncodedCandidate>& candidates,
                                    const Signatures& signatures, BlockBuffer& block,
                                    std::vector<EncodedImage>* images) {
  for (const EncodedCandidate& candidate : candidates) {
    if (!IsBinaryMethod(candidate.encoding.method)) continue;
    DecodedView view(file, length, candidate);
    std::optional<ImageFacts> facts;
    if (SystemError error = ConfirmView(view, signatures, block, &facts); error.failed()) {
      return error;
    }
    if (facts) images->push_back({candidate, view.SpanOf(facts->end), *facts});
  }
  return {};
}

}  // namespace veridune::decode
