// The binary finder of encoded images and its decoded views on any bytes: no crash, no read
// outside the file, the same candidates whatever blocks the bytes come in (bytes given again
// included) and whatever parts it is scanned in, the first filter's implementations in
// agreement, and every candidate one whose decoded header passes the scanner's rule, its images
// confirmed within their views.
//
// Input: three bytes choose the blocks the file is fed in (below) and, byte 0's low bits, how
// many parts it is scanned in; the rest is the file, where
// F5 5F lo hi stands for 16 x (lo + 256 hi) zero bytes, up to 32 KiB: room for a header at the
// largest offset the rule allows past an M in the file's middle, and for the finder's window to
// be dropped more than once (it keeps about 10 KiB, and drops its front at twice that).
//
// The blocks: byte 0 gives their size, 331 (1 + b % 64), and how far each reaches back into
// bytes given before, 97 (b / 64); bytes 1 and 2 a stretch of 1 KiB from 128 b1 on, fed in
// small blocks of 1 + (b2 % 64) bytes (fuzz/block_plan.h): positions fed a few at a time are
// marked one by one, not a vector at a time, and a file of 128 KiB fed a byte at a time cost
// 70 ms under the sanitizers.
#include "decode/binary_finder.h"
#include "decode/byte_transform.h"
#include "decode/confirm.h"
#include "decode/finders_in_parts.h"
#include "decode/stride_filter.h"
#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "fuzz/block_plan.h"
#include "fuzz/fuzz_target.h"
#include "tests/decode/encoded_cases.h"
#include "tests/support/pe_builder.h"

namespace veridune::fuzz {
namespace {

using testing::Bytes;

constexpr std::size_t kMaxFile = 32 << 10;
constexpr std::size_t kSmallStretch = 1 << 10;

BlockPlan ChooseBlocks(const std::uint8_t* choice) {
  const std::size_t small_from = static_cast<std::size_t>(choice[1]) * 128;
  return {(1 + static_cast<std::size_t>(choice[0] & 0x3F)) * 331,
          static_cast<std::size_t>(choice[0] >> 6) * 97, small_from, small_from + kSmallStretch,
          1 + static_cast<std::size_t>(choice[2] & 0x3F)};
}

std::vector<decode::EncodedCandidate> Find(const Bytes& file, const BlockPlan& blocks) {
  const Signatures signatures;
  decode::BinaryFinder finder(signatures);
  FeedInBlocks(finder, file, blocks);
  std::vector<decode::EncodedCandidate> candidates;
  finder.Finish(file.size(), &candidates);
  return candidates;
}

bool SameCandidates(const std::vector<decode::EncodedCandidate>& a,
                    const std::vector<decode::EncodedCandidate>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offset != b[i].offset || a[i].encoding.method != b[i].encoding.method ||
        a[i].encoding.key != b[i].encoding.key) {
      return false;
    }
  }
  return true;
}

// The file in parts (at most four, each part's finders given the least lead-in), joined: the
// binary finder's candidates are whole's unless the file is to be scanned again, the text
// finder's those of one pass over the file unless it is to see the file again.
void CheckParts(const Bytes& file, std::size_t parts_wanted,
                const std::vector<decode::EncodedCandidate>& whole) {
  const Signatures signatures;
  BytesFile bytes(file.data(), file.size());
  BlockBuffer block(4096);
  const std::uint64_t part_size = std::max<std::uint64_t>(4096, file.size() / parts_wanted + 1);
  std::vector<decode::PartCandidates> parts;
  for (std::uint64_t begin = 0; begin < file.size(); begin += part_size) {
    decode::FindersInPart finders(signatures, begin, begin + part_size, file.size(),
                                  decode::kLeastLeadIn);
    Check(finders.Begin(bytes).ok(), "a part's lead-in failed");
    const ScanResult scan = ScanPart(bytes, file.size(), begin, begin + part_size, signatures,
                                     block, finders.observer(nullptr));
    Check(scan.end == ScanEnd::kComplete, "a part's scan failed");
    parts.emplace_back();
    Check(finders.Finish(bytes, &parts.back()).ok(), "a part's lead-out failed");
  }
  std::vector<decode::EncodedCandidate> binary;
  std::vector<decode::EncodedCandidate> text;
  const decode::Joined joined = decode::JoinParts(parts, &binary, &text);
  if (joined == decode::Joined::kScanAgain) return;
  Check(SameCandidates(binary, whole), "the parts' binary candidates are not one pass's");
  if (joined != decode::Joined::kJoined) return;
  decode::TextFinder finder;
  finder.Feed(0, file.data(), file.size());
  std::vector<decode::EncodedCandidate> one_pass;
  finder.Finish(file.size(), &one_pass);
  Check(SameCandidates(text, one_pass), "the parts' text candidates are not one pass's");
}

// The first filters compared on the positions from where the small blocks begin: the portable
// one costs a position what the vectors cost 32, so not on every position of the file. Fed
// whole, the file meets the fastest filter's vectors; fed in blocks, their ends meet its
// one-by-one tail, so the candidates' comparison checks the two over the rest.
void CheckFilters(const Bytes& file, std::size_t from) {
  constexpr std::size_t kMostLanes = 512;
  if (file.size() < decode::kStrideReach) return;
  const std::size_t last = file.size() - decode::kStrideReach;
  from = std::min(from, last);
  const std::size_t lanes = std::min(last - from + 1, kMostLanes);
  const std::size_t words = (lanes + 63) / 64;
  std::vector<std::uint64_t> expected(2 * words);
  {
    decode::ScopedStrideFilter portable(decode::StrideFilterKind::kPortable);
    decode::ActiveStrideFilter().mark(file.data() + from, lanes, expected.data(),
                                      expected.data() + words);
  }
  for (decode::StrideFilterKind kind : decode::AvailableStrideFilters()) {
    decode::ScopedStrideFilter chosen(kind);
    std::vector<std::uint64_t> got(2 * words);
    decode::ActiveStrideFilter().mark(file.data() + from, lanes, got.data(), got.data() + words);
    Check(got == expected, "a first filter marks other positions than the portable one");
  }
}

}  // namespace

std::vector<std::string> Seeds() {
  // A program's DOS header as nearly every program's is: zero from e_ovno to e_lfanew, which
  // the finder's tests look for. Each seed within the 4 KiB an input may take.
  Bytes program = testing::BuildProgram(0xC00);
  std::fill(program.begin() + 0x1A, program.begin() + 0x3C, std::uint8_t{0});
  Bytes long_key(34);
  for (std::size_t i = 0; i < long_key.size(); ++i) {
    long_key[i] = static_cast<std::uint8_t>(0x91 + 7 * i);
  }
  const testing::Storing storings[] = {
      {decode::Method::kXor, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 5},
      {decode::Method::kXor, {0x41}},
      {decode::Method::kXor, {0x80}},  // ADD 80 too: one candidate of the two
      {decode::Method::kXor, Bytes(long_key.begin(), long_key.begin() + 32), 7},
      {decode::Method::kXor, long_key, 20},
      {decode::Method::kAdd, {7}},
      {decode::Method::kRol, {3}},
      {decode::Method::kXorIndex, {0x20}},
      {decode::Method::kReversed, {}},
      {decode::Method::kReversedXor, {0x41}},
  };
  // Blocks of a byte over an image's M behind the carrier, its header and its signature; of
  // two over a reversed image's top; of 64, each reaching back 291 bytes, over the whole.
  const std::string blocks[] = {std::string("\x00\x02\x00", 3), std::string("\x40\x18\x01", 3),
                                std::string("\xC3\x00\x3F", 3)};
  std::vector<std::string> seeds;
  for (const testing::Storing& storing : storings) {
    Bytes file(300, 'Q');
    const Bytes encoded = testing::Encode(program, storing);
    file.insert(file.end(), encoded.begin(), encoded.end());
    for (const std::string& choice : blocks) seeds.push_back(choice + EncodeGaps(file));
  }
  return seeds;
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using fuzz::Check;
  if (size < 3) return 0;
  testing::Bytes file;
  fuzz::ExpandGaps(data + 3, size - 3, fuzz::kMaxFile, file);
  const fuzz::BlockPlan blocks = fuzz::ChooseBlocks(data);
  const std::vector<decode::EncodedCandidate> whole = fuzz::Find(file, fuzz::Whole(file.size()));
  Check(fuzz::SameCandidates(whole, fuzz::Find(file, blocks)),
        "the candidates depend on the blocks the bytes came in");
  fuzz::CheckFilters(file, blocks.small_from);
  fuzz::CheckParts(file, 1 + (data[0] & 3), whole);
  Check(whole.size() <= decode::kMostBinaryCandidates, "more candidates than the bound");
  const Signatures signatures;
  BytesFile bytes(file.data(), file.size());
  BlockBuffer view_block(4096);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const decode::EncodedCandidate& candidate = whole[i];
    Check(i == 0 || whole[i - 1].offset <= candidate.offset, "candidates out of order");
    Check(candidate.offset < file.size(), "a candidate past the file");
    decode::DecodedView view(bytes, file.size(), candidate);
    // Its decoded header passes the scanner's rule: the confirmation's first step finds it.
    std::uint64_t length = 0;
    Check(view.Length(&length).ok(), "a view's length failed");
    const ScanResult scan = ScanPart(view, length, 0, 1, signatures, view_block);
    Check(scan.header_offsets.size() == 1, "a candidate whose decoded header fails the rule");
    std::optional<ImageFacts> facts;
    Check(decode::ConfirmView(view, signatures, view_block, &facts).ok(), "a view read failed");
    if (facts) {
      Check(facts->end <= length, "a confirmed image past its view");
      const decode::FileSpan span = view.SpanOf(facts->end);
      Check(span.offset + span.size <= file.size(), "an encoded image past the file");
    }
  }
  return 0;
}
