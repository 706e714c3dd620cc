/*
 * Turns candidates into readable views and confirmed images, choosing between the text decoder and
 * the byte-transform decoder by the candidate's method. Confirmation handles the byte transforms
 * in one call and then opens the text candidates one by one, and the two groups are merged by
 * where their spans begin.
 */
#include "decode/encoded_view.h"

#include <algorithm>
#include <optional>

#include "decode/decoded_view.h"
#include "decode/text_view.h"

namespace veridune::decode {

SystemError OpenEncodedView(ReadableFile& file, std::uint64_t length,
                            const EncodedCandidate& candidate,
                            std::unique_ptr<ReadableFile>* view) {
  view->reset();
  if (IsTextMethod(candidate.encoding.method)) {
    // A text view opens only where the text is that of "MZ"; it reads nothing else to tell.
    std::unique_ptr<TextView> text;
    if (TextView::Open(file, length, candidate, &text).ok()) *view = std::move(text);
    return {};
  }
  auto decoded = std::make_unique<DecodedView>(file, length, candidate);
  // The buffer starts as zeros and got is checked, so a view shorter than two bytes leaves *view
  // null without being an error.
  std::uint8_t mz[2] = {};
  std::size_t got = 0;
  if (const SystemError error = decoded->ReadAt(0, mz, 2, &got); error.failed()) return error;
  if (got == 2 && mz[0] == 'M' && mz[1] == 'Z') *view = std::move(decoded);
  return {};
}

SystemError ConfirmCandidates(ReadableFile& file, std::uint64_t length,
                              const std::vector<EncodedCandidate>& candidates,
                              const Signatures& signatures, BlockBuffer& block,
                              std::vector<EncodedImage>* images) {
  // Images already in the list when the call began stay in front and are not sorted again.
  const std::size_t first = images->size();
  SystemError error = ConfirmBinaryCandidates(file, length, candidates, signatures, block, images);
  for (const EncodedCandidate& candidate : candidates) {
    // This also catches a failure of the binary confirmation above, in which case no text
    // candidate is opened.
    if (error.failed()) break;
    if (!IsTextMethod(candidate.encoding.method)) continue;
    std::unique_ptr<TextView> view;
    if (TextView::Open(file, length, candidate, &view).failed()) continue;
    std::optional<ImageFacts> facts;
    error = ConfirmView(*view, signatures, block, &facts);
    std::uint64_t span = 0;
    // facts->end counts decoded bytes; the span recorded for the image has to count the encoded
    // characters in the file.
    if (facts && error.ok()) error = view->EncodedSpan(facts->end, &span);
    if (facts && error.ok()) images->push_back({candidate, {candidate.offset, span}, *facts});
  }
  // Binary images were appended first, so a stable sort keeps them ahead of text images that begin
  // at the same offset.
  std::stable_sort(
      images->begin() + static_cast<std::ptrdiff_t>(first), images->end(),
      [](const EncodedImage& a, const EncodedImage& b) { return a.span.offset < b.span.offset; });
  return error;
}

}  // namespace veridune::decode
