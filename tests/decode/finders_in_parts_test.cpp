// The finders fed one part of a file at a time: joined, the parts propose exactly what one pass
// over the whole file proposes, wherever the parts' edges fall; a text run that began before a
// part's lead-in has the text finder see the whole file again, too many candidates the file
// scanned again.
#include "decode/finders_in_parts.h"

#include <gtest/gtest.h>

#include <tuple>

#include "decode/encoded_images.h"
#include "detect/bytes_file.h"
#include "tests/decode/encoded_cases.h"
#include "tests/decode/text_fixtures.h"
#include "tests/support/images.h"

namespace veridune::decode {
namespace {

using testing::Bytes;

constexpr std::size_t kBlock = 4096;

// A DOS header of zeros but its "MZ" and its header offset, 0x80, "PE\0\0" there, then
// filler: what every finder's candidate needs.
Bytes SmallImage() {
  Bytes image(0x100, 0);
  testing::PlaceHeader(image, 0);
  const Bytes filler = testing::Filler(0x100, 5);
  image.insert(image.end(), filler.begin(), filler.end());
  return image;
}

void Put(Bytes& file, std::size_t at, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

using Key = std::tuple<std::uint64_t, Method, std::vector<std::uint8_t>>;
std::vector<Key> Keys(const std::vector<EncodedCandidate>& candidates) {
  std::vector<Key> keys;
  for (const EncodedCandidate& c : candidates) {
    keys.emplace_back(c.offset, c.encoding.method, c.encoding.key);
  }
  return keys;
}

std::vector<EncodedCandidate> InOnePass(const Bytes& file) {
  const Signatures signatures;
  BytesFile bytes(file.data(), file.size());
  BlockBuffer block(kBlock);
  EncodedFinders finders(signatures, nullptr);
  EXPECT_EQ(ScanFile(bytes, file.size(), signatures, block, nullptr, finders.observer()).end,
            ScanEnd::kComplete);
  std::vector<EncodedCandidate> candidates;
  finders.Finish(file.size(), &candidates);
  return candidates;
}

// The parts of part_size, in order, joined into *candidates (with the text finder run again
// over the file where it is to be) unless the file is to be scanned again.
Joined InParts(const Bytes& file, std::uint64_t part_size, std::uint64_t lead_in,
               std::vector<EncodedCandidate>* candidates) {
  const Signatures signatures;
  BytesFile bytes(file.data(), file.size());
  BlockBuffer block(kBlock);
  std::vector<PartCandidates> parts;
  for (std::uint64_t begin = 0; begin < file.size(); begin += part_size) {
    FindersInPart finders(signatures, begin, begin + part_size, file.size(), lead_in);
    EXPECT_TRUE(finders.Begin(bytes).ok());
    EXPECT_EQ(ScanPart(bytes, file.size(), begin, begin + part_size, signatures, block,
                       finders.observer(nullptr))
                  .end,
              ScanEnd::kComplete);
    parts.emplace_back();
    EXPECT_TRUE(finders.Finish(bytes, &parts.back()).ok());
  }
  std::vector<EncodedCandidate> binary;
  std::vector<EncodedCandidate> text;
  const Joined joined = JoinParts(parts, &binary, &text);
  if (joined == Joined::kTextAgain) {
    EXPECT_TRUE(FindTextAgain(bytes, file.size(), block, &text).ok());
  }
  if (joined != Joined::kScanAgain) MergeCandidates(binary, text, candidates);
  return joined;
}

// Every kind of encoding among random bytes, each text shorter than the least lead-in.
Bytes EveryEncoding() {
  const Bytes image = SmallImage();
  Bytes file = testing::Filler(96 * 1024, 7);
  std::size_t at = 700;
  const testing::Storing binary[] = {
      {Method::kXor, {0x41}, 0},         {Method::kXor, {1, 2, 3, 4, 5, 6, 7}, 3},
      {Method::kXor, Bytes(32, 0), 0},  // filled below: a key of 32 at phase 17
      {Method::kAdd, {0x33}, 0},         {Method::kRol, {3}, 0},
      {Method::kXorIndex, {0xC0}, 0},    {Method::kReversed, {}, 0},
      {Method::kReversedXor, {0x5A}, 0},
  };
  for (testing::Storing storing : binary) {
    if (storing.key.size() == 32) {
      for (std::size_t i = 0; i < 32; ++i) storing.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      storing.phase = 17;
    }
    Put(file, at, testing::Encode(image, storing));
    at += image.size() + 5321;
  }
  const testing::TextShape texts[] = {
      {Method::kBase64, testing::HexStyle::kPlain, 76, true, "", false, false, 0},
      {Method::kBase64, testing::HexStyle::kPlain, 0, false, "", false, false, 1},
      {Method::kBase64Utf16, testing::HexStyle::kPlain, 64, false, "", false, false, 2},
      {Method::kHex, testing::HexStyle::kPlain, 0, false, "", false, false, 0},
      {Method::kHex, testing::HexStyle::kEscaped, 16, false, "", false, false, 0},
      {Method::kHex, testing::HexStyle::kList, 12, true, "", false, false, 0},
  };
  for (const testing::TextShape& shape : texts) {
    const testing::EncodedText text = testing::EncodeText(image, shape);
    file[at - 1] = '"';  // a byte of no text before each
    Put(file, at, text.bytes);
    file[at + text.bytes.size()] = '"';
    at += text.bytes.size() + 3001;
  }
  EXPECT_LT(at, file.size());
  return file;
}

TEST(FindersInPartsTest, JoinedPartsProposeWhatOnePassProposesWhereverTheirEdgesFall) {
  const Bytes file = EveryEncoding();
  const std::vector<EncodedCandidate> whole = InOnePass(file);
  ASSERT_EQ(whole.size(), 14u);  // one a program: the test's own count of what it placed
  // Part sizes that put an edge at many places in and around each encoded header: in its
  // first bytes, between its M and its header offset, before its signature.
  for (std::uint64_t part_size = 1013; part_size < 9000; part_size += 331) {
    SCOPED_TRACE(part_size);
    std::vector<EncodedCandidate> joined;
    ASSERT_EQ(InParts(file, part_size, kLeastLeadIn, &joined), Joined::kJoined);
    EXPECT_EQ(Keys(joined), Keys(whole));
  }
}

TEST(FindersInPartsTest, ARunOfTextLongerThanTheLeadInAcrossAnEdgeIsFoundAgainWhole) {
  // One line of base64 whose program begins three lead-ins into it: the counts of characters
  // of the part that holds its M would start in the middle of the text, so the text finder
  // sees the whole file again; the binary finder's parts stand.
  const testing::EncodedText text = testing::EncodeText(
      SmallImage(), {Method::kBase64, testing::HexStyle::kPlain, 0, false, "", false, false,
                     static_cast<std::size_t>(3 * kLeastLeadIn + 1)});
  Bytes file = testing::Filler(text.bytes.size() + 9000, 3);
  const Bytes xored = testing::Encode(SmallImage(), {Method::kXor, {0x21, 0x22}, 1});
  Put(file, 100, xored);
  file[1000] = '"';
  Put(file, 1001, text.bytes);
  file[1001 + text.bytes.size()] = '"';
  Put(file, 1002 + text.bytes.size() + 3000, xored);
  const std::vector<EncodedCandidate> whole = InOnePass(file);
  ASSERT_EQ(whole.size(), 3u);
  for (const std::uint64_t part_size : {std::uint64_t{2 * kLeastLeadIn + 1}, 3 * kLeastLeadIn}) {
    SCOPED_TRACE(part_size);
    std::vector<EncodedCandidate> joined;
    EXPECT_EQ(InParts(file, part_size, kLeastLeadIn, &joined), Joined::kTextAgain);
    EXPECT_EQ(Keys(joined), Keys(whole));
  }
  // A lead-in that reaches back past the run's start counts it whole.
  std::vector<EncodedCandidate> joined;
  ASSERT_EQ(InParts(file, 2 * kLeastLeadIn, file.size(), &joined), Joined::kJoined);
  EXPECT_EQ(Keys(joined), Keys(whole));
}

TEST(FindersInPartsTest, PartsThatTogetherReachTheMostCandidatesCannotBeJoined) {
  // XOR-encoded images back to back: more than a finder keeps, spread over the parts so that
  // no part alone has half of them.
  const Bytes image = SmallImage();
  Bytes file;
  for (std::size_t k = 0; k < kMostBinaryCandidates; ++k) {
    const Bytes encoded =
        testing::Encode(image, {Method::kXor, {static_cast<std::uint8_t>(k % 250 + 1)}, 0});
    file.insert(file.end(), encoded.begin(), encoded.end());
  }
  std::vector<EncodedCandidate> joined;
  EXPECT_EQ(InParts(file, file.size() / 8, kLeastLeadIn, &joined), Joined::kScanAgain);
  // Fewer, and the parts join.
  file.resize(file.size() / 8);
  joined.clear();
  ASSERT_EQ(InParts(file, file.size() / 3, kLeastLeadIn, &joined), Joined::kJoined);
  EXPECT_EQ(Keys(joined), Keys(InOnePass(file)));
}

}  // namespace
}  // namespace veridune::decode
