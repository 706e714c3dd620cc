/*
 * Gathers the candidates of all the finders into one list ordered by offset, sorting only what
 * this call appended; at equal offsets the finders' own order decides.
 */
#include "decode/scan_feed.h"

#include <algorithm>

namespace veridune::decode {

void ScanFeed::Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) {
  const std::size_t first = candidates->size();
  for (CandidateFinder* finder : finders_) finder->Finish(length, candidates);
  std::stable_sort(
      candidates->begin() + static_cast<std::ptrdiff_t>(first), candidates->end(),
      [](const EncodedCandidate& a, const EncodedCandidate& b) { return a.offset < b.offset; });
}

}  // namespace veridune::decode
