// The finders of encoded images over one part of a large file, so that the parts can be
// scanned on several threads at once and their candidates joined into what one pass over the
// whole file proposes.
//
// A part owns the candidates whose offset lies in it. Its finders are fed a lead-in of the
// bytes before it (what a reversed image's signature below its M needs, and the text runs that
// cross its start), its scan's blocks, then a lead-out after it (a signature at the largest
// header offset). A text run counts its characters from where it begins: one that began before
// the lead-in leaves the text finder's counts in the part unknown, and a finder that reached its
// most candidates its own: the part then says which is not exact, and the text finder sees the
// whole file again (or, for the binary finder, the file is scanned again whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/binary_finder.h"
#include "decode/encoding.h"
#include "decode/stride_filter.h"
#include "decode/text_finder.h"
#include "detect/block_buffer.h"
#include "detect/scanner.h"

namespace veridune::decode {

// The least lead-in: a reversed image's signature below its M, and its filter's reach.
inline constexpr std::uint64_t kLeastLeadIn = kHeaderReach + kStrideReach + 64;
// The lead-in a part is given: a text run shorter than this that crosses the part's start is
// counted from its beginning.
inline constexpr std::uint64_t kPartLeadIn = 64 * 1024;
// After the part: the signature of a header whose M is its last byte, and the filter's reach.
inline constexpr std::uint64_t kPartLeadOut = kHeaderReach + kStrideReach + 64;

struct PartCandidates {
  std::vector<EncodedCandidate> binary;  // the binary finder's owned, ascending by offset
  std::vector<EncodedCandidate> text;    // the text finder's
  bool binary_exact = false;             // they are those one pass over the file gives there
  bool text_exact = false;
};

class FindersInPart {
 public:
  // The part [begin, end) of a file of length bytes; the signature table must outlive it.
  FindersInPart(const Signatures& signatures, std::uint64_t begin, std::uint64_t end,
                std::uint64_t length, std::uint64_t lead_in = kPartLeadIn);
  FindersInPart(const FindersInPart&) = delete;
  FindersInPart& operator=(const FindersInPart&) = delete;

  // Before the part's scan: its lead-in read from file and fed.
  SystemError Begin(ReadableFile& file);
  // Feeds the finders the scan's blocks, then tells next (may be null).
  ScanObserver* observer(ScanObserver* next) {
    feed_.next = next;
    return &feed_;
  }
  // After the part's scan: its lead-out read and fed, its candidates taken.
  SystemError Finish(ReadableFile& file, PartCandidates* candidates);

 private:
  struct Feed final : ScanObserver {
    FindersInPart* finders = nullptr;
    ScanObserver* next = nullptr;
    std::uint8_t* NextBlock(std::size_t n) override {
      return next != nullptr ? next->NextBlock(n) : nullptr;
    }
    void BlockScanned(const std::uint8_t* block, std::uint64_t position, std::size_t n,
                      std::uint64_t examined_end,
                      const std::vector<std::uint64_t>& headers) override;
  };
  void FeedBytes(std::uint64_t position, const std::uint8_t* data, std::size_t n);
  SystemError ReadAndFeed(ReadableFile& file, std::uint64_t from, std::uint64_t to);

  const std::uint64_t begin_;
  const std::uint64_t end_;
  const std::uint64_t length_;
  const std::uint64_t lead_in_begin_;
  BinaryFinder binary_;
  TextFinder text_;
  Feed feed_;
  std::uint64_t fed_end_;   // every byte before it has been fed
  bool runs_known_ = true;  // every text run at the part's start began in the lead-in
};

enum class Joined {
  kJoined,     // the parts' candidates are one pass's
  kTextAgain,  // the binary finder's are, the text finder is to see the whole file again
  kScanAgain,  // the file is to be scanned again whole
};

// The parts' candidates in file order, each finder's, as one pass over the file gives them,
// when they can be: every part exact and, together, below each finder's most (a pass would
// cut them off there).
Joined JoinParts(std::vector<PartCandidates>& parts, std::vector<EncodedCandidate>* binary,
                 std::vector<EncodedCandidate>* text);

// The text finder alone over the first length bytes of file, read into block: *text is what
// it proposes in one pass, as part of a scan it would.
SystemError FindTextAgain(ReadableFile& file, std::uint64_t length, BlockBuffer& block,
                          std::vector<EncodedCandidate>* text);

// Both finders' candidates in ScanFeed's order: ascending by offset, the binary finder's first
// at one offset.
void MergeCandidates(std::vector<EncodedCandidate> binary, std::vector<EncodedCandidate> text,
                     std::vector<EncodedCandidate>* candidates);

}  // namespace veridune::decode
