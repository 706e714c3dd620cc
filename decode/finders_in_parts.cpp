/*
 * Lets the candidate finders run over separate parts of a file and decides whether the joined
 * result equals that of a single pass. A part feeds its finders the lead-in, then the scan's
 * blocks, then the lead-out, and keeps only candidates that begin inside it. Begin must therefore
 * come before the scan and Finish after it. Joining the parts either succeeds, asks for the text
 * finder to run again over the whole file, or asks for a full rescan.
 */
#include "decode/finders_in_parts.h"

#include <algorithm>

#include "decode/text_alphabet.h"

namespace veridune::decode {
namespace {

// A binary finder keeps its first kMostBinaryCandidates, before it drops the second reading
// of one (XOR 80 is ADD 80): below half of them a finder cannot have reached its most.
constexpr std::size_t kBinaryBelowMost = kMostBinaryCandidates / 2;

SystemError FileBecameShorter() {
  return {ErrorKind::kOther, "the file became shorter while it was read"};
}

// Line breaks do not end a run, because encoded text may be wrapped over several lines.
bool BreaksNarrowRun(std::uint8_t c) { return Base64Value(c) < 0 && !IsLineBreak(c); }

// Whether every text run that goes on at the lead-in's end began within it: each kind of run
// (base64 and hex of one byte a character, the two parities of UTF-16) meets a unit that is
// none of its own before the end. Hex digits are base64 characters: what ends a base64 run
// ends a hex one.
bool RunsBeganWithin(const std::uint8_t* bytes, std::size_t n) {
  bool narrow = false;
  bool utf16[2] = {false, false};
  // Walks back from the end and stops once all three kinds of run have met a break, so ordinary
  // binary data needs only a few steps.
  for (std::size_t i = n; i-- > 0 && !(narrow && utf16[0] && utf16[1]);) {
    if (BreaksNarrowRun(bytes[i])) narrow = true;
    // A UTF-16 unit belongs to a run only if its high byte is zero and its low byte is a text
    // character or a line break. The low bit of i tells the two alignments apart: plain ASCII "AB"
    // breaks the alignment starting at 'A', because 'B' is not a zero high byte.
    if (i + 1 < n && (bytes[i + 1] != 0 || BreaksNarrowRun(bytes[i]))) utf16[i & 1] = true;
  }
  return narrow && utf16[0] && utf16[1];
}

// The range is half-open, so a candidate exactly at end belongs to the next part, and one seen in
// two parts' overlapping reads is kept once.
void AppendOwned(const std::vector<EncodedCandidate>& found, std::uint64_t begin, std::uint64_t end,
                 std::vector<EncodedCandidate>* owned) {
  for (const EncodedCandidate& candidate : found) {
    if (candidate.offset >= begin && candidate.offset < end) owned->push_back(candidate);
  }
}

}  // namespace

// The inner min keeps the subtraction from going below zero: a part beginning at 100 with a
// 65536-byte lead-in starts reading at 0. A lead-in shorter than kLeastLeadIn is raised to it.
FindersInPart::FindersInPart(const Signatures& signatures, std::uint64_t begin, std::uint64_t end,
                             std::uint64_t length, std::uint64_t lead_in)
    : begin_(begin),
      end_(std::min(end, length)),
      length_(length),
      lead_in_begin_(begin - std::min(begin, std::max(lead_in, kLeastLeadIn))),
      binary_(signatures, lead_in_begin_),
      fed_end_(lead_in_begin_) {
  feed_.finders = this;
}

void FindersInPart::Feed::BlockScanned(const std::uint8_t* block, std::uint64_t position,
                                       std::size_t n, std::uint64_t examined_end,
                                       const std::vector<std::uint64_t>& headers) {
  finders->FeedBytes(position, block, n);
  if (next != nullptr) next->BlockScanned(block, position, n, examined_end, headers);
}

void FindersInPart::FeedBytes(std::uint64_t position, const std::uint8_t* data, std::size_t n) {
  binary_.Feed(position, data, n);
  text_.Feed(position, data, n);
  // Scan blocks may overlap earlier ones, so the mark only moves forward.
  fed_end_ = std::max(fed_end_, position + n);
}

SystemError FindersInPart::ReadAndFeed(ReadableFile& file, std::uint64_t from, std::uint64_t to) {
  // When the scan has already fed past the requested end, from is not below to and there is
  // nothing to read.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to > from ? to - from : 0));
  if (bytes.empty()) return {};
  std::size_t got = 0;
  if (SystemError error = file.ReadAt(from, bytes.data(), bytes.size(), &got); error.failed()) {
    return error;
  }
  if (got < bytes.size()) return FileBecameShorter();
  // Only the lead-in read has these bounds. At the start of the file no run can have begun
  // earlier, so runs_known_ keeps its initial true.
  if (from == lead_in_begin_ && to == begin_ && from > 0) {
    runs_known_ = RunsBeganWithin(bytes.data(), bytes.size());
  }
  FeedBytes(from, bytes.data(), bytes.size());
  return {};
}

SystemError FindersInPart::Begin(ReadableFile& file) {
  return ReadAndFeed(file, lead_in_begin_, begin_);
}

SystemError FindersInPart::Finish(ReadableFile& file, PartCandidates* candidates) {
  const std::uint64_t lead_out_end = std::min(length_, end_ + kPartLeadOut);
  // Starting at fed_end_ rather than end_ leaves no gap if the scan's last block stopped short,
  // and repeats nothing if it went beyond.
  if (SystemError error = ReadAndFeed(file, fed_end_, lead_out_end); error.failed()) {
    return error;
  }
  std::vector<EncodedCandidate> binary;
  std::vector<EncodedCandidate> text;
  binary_.Finish(length_, &binary);
  text_.Finish(length_, &text);
  candidates->binary.clear();
  candidates->text.clear();
  AppendOwned(binary, begin_, end_, &candidates->binary);
  AppendOwned(text, begin_, end_, &candidates->text);
  // The limits apply to everything the finder proposed, lead-in and lead-out included, so the
  // counts are taken before the ownership filter.
  candidates->binary_exact = binary.size() < kBinaryBelowMost;
  candidates->text_exact = runs_known_ && text.size() < kMostTextCandidates;
  return {};
}

Joined JoinParts(std::vector<PartCandidates>& parts, std::vector<EncodedCandidate>* binary,
                 std::vector<EncodedCandidate>* text) {
  std::size_t binary_count = 0;
  std::size_t text_count = 0;
  bool text_exact = true;
  // All the counts are settled before anything is appended, so a kScanAgain result leaves both
  // outputs untouched.
  for (const PartCandidates& part : parts) {
    if (!part.binary_exact) return Joined::kScanAgain;
    text_exact = text_exact && part.text_exact;
    binary_count += part.binary.size();
    text_count += part.text.size();
  }
  // Parts that are each below the limit can still reach it together, where a single pass might
  // have cut the list off.
  if (binary_count >= kBinaryBelowMost) return Joined::kScanAgain;
  text_exact = text_exact && text_count < kMostTextCandidates;
  for (PartCandidates& part : parts) {
    binary->insert(binary->end(), part.binary.begin(), part.binary.end());
    if (text_exact) text->insert(text->end(), part.text.begin(), part.text.end());
  }
  return text_exact ? Joined::kJoined : Joined::kTextAgain;
}

SystemError FindTextAgain(ReadableFile& file, std::uint64_t length, BlockBuffer& block,
                          std::vector<EncodedCandidate>* text) {
  TextFinder finder;
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.block_size(), length - at));
    std::uint8_t* bytes = block.Get(n);
    std::size_t got = 0;
    if (SystemError error = file.ReadAt(at, bytes, n, &got); error.failed()) return error;
    if (got < n) return FileBecameShorter();
    finder.Feed(at, bytes, n);
    at += n;
  }
  // Cleared only after every read has succeeded, so a failure leaves the caller's list as it was.
  text->clear();
  finder.Finish(length, text);
  return {};
}

void MergeCandidates(std::vector<EncodedCandidate> binary, std::vector<EncodedCandidate> text,
                     std::vector<EncodedCandidate>* candidates) {
  const std::size_t first = candidates->size();
  candidates->insert(candidates->end(), std::make_move_iterator(binary.begin()),
                     std::make_move_iterator(binary.end()));
  candidates->insert(candidates->end(), std::make_move_iterator(text.begin()),
                     std::make_move_iterator(text.end()));
  // Stability matters here: the binary candidates were inserted first and stay first where offsets
  // are equal.
  std::stable_sort(
      candidates->begin() + static_cast<std::ptrdiff_t>(first), candidates->end(),
      [](const EncodedCandidate& a, const EncodedCandidate& b) { return a.offset < b.offset; });
}

}  // namespace veridune::decode
