// The binary finder of encoded images and its decoded views on any bytes: no crash, no read
// outside the file, the same candidates whatever blocks the bytes come in (bytes given again
// included) and whatever parts it is scanned in, the first filter's implementations in
// agreement, and every candidate one whose decoded header passes the scanner's rule, its images
// confirmed within their views.
//
// Input: byte 0 chooses the blocks the file is fed in (and how far each reaches back into
// bytes given before) and how many parts it is scanned in; the rest is the file, where F5 5F lo hi
// stands for 16 x (lo + 256 hi) zero bytes.
#include "decode/binary_finder.h"
#include "decode/byte_transform.h"
#include "decode/confirm.h"
#include "decode/finders_in_parts.h"
#include "decode/stride_filter.h"
#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "fuzz/fuzz_target.h"
#include "tests/support/pe_builder.h"

namespace veridune::fuzz {
namespace {

using testing::Bytes;

constexpr std::size_t kMaxFile = 128 << 10;

std::vector<decode::EncodedCandidate> Find(const Bytes& file, std::size_t block, std::size_t back) {
  const Signatures signatures;
  decode::BinaryFinder finder(signatures);
  for (std::size_t at = 0; at < file.size(); at += block) {
    const std::size_t from = at > back ? at - back : 0;
    const std::size_t end = std::min(file.size(), at + block);
    finder.Feed(from, file.data() + from, end - from);
  }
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

void CheckFilters(const Bytes& file) {
  if (file.size() < decode::kStrideReach) return;
  const std::size_t lanes = std::min<std::size_t>(file.size() - decode::kStrideReach + 1, 4096);
  const std::size_t words = (lanes + 63) / 64;
  std::vector<std::uint64_t> expected(2 * words);
  {
    decode::ScopedStrideFilter portable(decode::StrideFilterKind::kPortable);
    decode::ActiveStrideFilter().mark(file.data(), lanes, expected.data(), expected.data() + words);
  }
  for (decode::StrideFilterKind kind : decode::AvailableStrideFilters()) {
    decode::ScopedStrideFilter chosen(kind);
    std::vector<std::uint64_t> got(2 * words);
    decode::ActiveStrideFilter().mark(file.data(), lanes, got.data(), got.data() + words);
    Check(got == expected, "a first filter marks other positions than the portable one");
  }
}

Bytes Xored(Bytes bytes, const Bytes& key, std::size_t phase) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[(i + phase) % key.size()];
  return bytes;
}

}  // namespace

std::vector<std::string> Seeds() {
  const Bytes program = testing::BuildProgram(0x1400);
  Bytes reversed(program.rbegin(), program.rend());
  for (std::uint8_t& b : reversed) b ^= 0x41;
  Bytes added = program;
  for (std::uint8_t& b : added) b = static_cast<std::uint8_t>(b + 7);
  Bytes carried(300, 'Q');
  const Bytes xored = Xored(program, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 5);
  carried.insert(carried.end(), xored.begin(), xored.end());
  std::vector<std::string> seeds;
  for (const Bytes* file : {&carried, &reversed, &added}) {
    for (char block : {'\x00', '\x40', '\xC3'}) seeds.push_back(block + EncodeGaps(*file));
  }
  return seeds;
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using fuzz::Check;
  if (size < 1) return 0;
  testing::Bytes file;
  fuzz::ExpandGaps(data + 1, size - 1, fuzz::kMaxFile, file);
  const std::size_t block = 1 + (data[0] & 0x3F) * 331;
  const std::size_t back = (data[0] >> 6) * 97;
  const std::vector<decode::EncodedCandidate> whole = fuzz::Find(file, file.size() + 1, 0);
  Check(fuzz::SameCandidates(whole, fuzz::Find(file, block, back)),
        "the candidates depend on the blocks the bytes came in");
  fuzz::CheckFilters(file);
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
