#include "decode/confirm.h"

#include <algorithm>

#include "decode/byte_transform.h"
#include "detect/bytes_file.h"
#include "detect/little_endian.h"
#include "detect/pe_layout.h"
#include "detect/scanner.h"

namespace veridune::decode {

namespace {

// Up to head->size() bytes from have on, fewer only where the view ends.
SystemError ReadOn(ReadableFile& view, std::size_t have, std::vector<std::uint8_t>* head) {
  while (have < head->size()) {
    std::size_t got = 0;
    if (SystemError error = view.ReadAt(have, head->data() + have, head->size() - have, &got);
        error.failed()) {
      return error;
    }
    if (got == 0) break;
    have += got;
  }
  head->resize(have);
  return {};
}

// The header rule at 0 reads the header offset and the signature it points at, and no byte
// past kMaxHeaderOffset + 4, so it is decided on the view's first bytes alone: those up to the
// header offset, then those up to its signature. A text view's length is known only once it
// has walked to its text's end, and a file of a million candidates in one text must not walk
// it a million times, nor decode 10 KiB for each.
SystemError ReadRuleReach(ReadableFile& view, std::vector<std::uint8_t>* head) {
  head->resize(pe::kNewHeaderOffset + 4);
  if (SystemError error = ReadOn(view, 0, head); error.failed()) return error;
  if (head->size() < pe::kNewHeaderOffset + 4) return {};
  const std::uint32_t e = LittleEndian32(head->data() + pe::kNewHeaderOffset);
  if (e <= kMinHeaderOffset || e >= kMaxHeaderOffset) return {};
  const std::size_t have = head->size();
  head->resize(std::max<std::size_t>(have, std::size_t{e} + 4));
  return ReadOn(view, have, head);
}

}  // namespace

SystemError ConfirmView(ReadableFile& view, const Signatures& signatures, BlockBuffer& block,
                        std::optional<ImageFacts>* facts) {
  facts->reset();
  std::vector<std::uint8_t> head;
  if (SystemError error = ReadRuleReach(view, &head); error.failed()) return error;
  BytesFile head_file(head.data(), head.size());
  const ScanResult scan = ScanPart(head_file, head.size(), 0, 1, signatures, block);
  if (scan.end == ScanEnd::kReadFailed) return scan.error;
  if (scan.header_offsets.empty()) return {};
  std::uint64_t length = 0;
  if (SystemError error = view.Length(&length); error.failed()) return error;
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
