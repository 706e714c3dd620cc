// The hashes of a file and of its images from one pass in order, in pieces of any size, with
// the images' ranges made known as the pass goes, as the scan finds their headers.
#include "image/range_hasher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/file_images.h"
#include "tests/support/images.h"

namespace veridune {
namespace {

Sha256Digest DigestOf(const testing::Bytes& bytes, std::uint64_t begin, std::uint64_t end) {
  Sha256 hash;
  hash.Update(bytes.data() + begin, static_cast<std::size_t>(end - begin));
  return hash.Finish();
}

// A header's range as a scan makes it known: its start, and its end when its size is known.
struct Header {
  std::uint64_t begin;
  std::optional<std::uint64_t> end;
};

TEST(RangeHasherTest, RangesMadeKnownAsThePassGoesAreHashedExactlyInPiecesOfAnySize) {
  const testing::Bytes file = testing::Filler(20000, 5);
  // Sized ones, nested ones, ones past the end, and ones of no size ending at the next header
  // (the one at 0 too, the whole file's prefix).
  const std::vector<Header> headers = {
      {0, std::nullopt},     {1000, 9000},   {1000, 1000},
      {1500, 4000},          {3000, 50000},  {9000, std::nullopt},
      {12000, std::nullopt}, {12001, 12100}, {19999, std::nullopt}};
  // What each must come to: a range of no size ends at the next header, or the file's end.
  std::vector<ByteRange> expected;
  for (std::size_t k = 0; k < headers.size(); ++k) {
    const std::uint64_t next = k + 1 < headers.size() ? headers[k + 1].begin : file.size();
    expected.push_back(
        {headers[k].begin, std::min<std::uint64_t>(headers[k].end.value_or(next), file.size())});
  }
  std::mt19937 random(11);
  for (const bool whole : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(::testing::Message() << (whole ? "whole, " : "ranges only, ") << round);
      RangeHasher hasher(whole);
      std::size_t next = 0;
      while (hasher.position() < file.size()) {
        // Every header up to a little past the position is known before its bytes are hashed.
        const std::uint64_t known_to = hasher.position() + random() % 3000;
        for (; next < headers.size() && headers[next].begin <= known_to; ++next) {
          hasher.CloseOpenRanges(headers[next].begin);
          hasher.AddRange(next, headers[next].begin, headers[next].end);
        }
        const std::uint64_t limit =
            next < headers.size() ? headers[next].begin : std::uint64_t{file.size()};
        if (limit == hasher.position()) continue;
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(1 + random() % 4000, limit - hasher.position()));
        hasher.Update(file.data() + hasher.position(), n);
      }
      Sha256Digest digest{};
      std::vector<RangeDigest> ranges;
      hasher.Finish(&digest, &ranges);
      if (whole) {
        EXPECT_EQ(digest, DigestOf(file, 0, file.size()));
      }
      ASSERT_EQ(ranges.size(), headers.size());
      for (std::size_t k = 0; k < headers.size(); ++k) {
        EXPECT_EQ(ranges[k].id, k);
        EXPECT_EQ(ranges[k].range.begin, expected[k].begin) << k;
        EXPECT_EQ(ranges[k].range.end, expected[k].end) << k;
        EXPECT_EQ(ranges[k].digest, DigestOf(file, expected[k].begin, expected[k].end)) << k;
      }
    }
  }
}

TEST(RangeHasherTest, PassEndingEarlyCutsTheRangesAndLeavesLaterOnesEmpty) {
  const testing::Bytes file = testing::Filler(1000, 9);
  RangeHasher hasher(true);
  hasher.AddRange(0, 0, 5000);
  hasher.AddRange(1, 10, std::nullopt);
  hasher.AddRange(2, 2000, 3000);
  hasher.Update(file.data(), file.size());
  Sha256Digest whole{};
  std::vector<RangeDigest> ranges;
  hasher.Finish(&whole, &ranges);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].digest, whole);
  EXPECT_EQ(ranges[0].range.end, 1000u);
  EXPECT_EQ(ranges[1].digest, DigestOf(file, 10, 1000));
  EXPECT_EQ(ranges[2].range.begin, 2000u);
  EXPECT_EQ(ranges[2].range.end, 2000u);
  EXPECT_EQ(ranges[2].digest, DigestOf(file, 0, 0));
}

// Hashes taken beside a scan are those of the images only when every image's bytes are the
// range hashed for its header: a file changed between its scan and its facts has none.
TEST(RangeHasherTest, HashesAreTakenForImagesOnlyWhereTheirBytesWereHashed) {
  FileHashes hashes;
  hashes.whole[0] = 1;
  hashes.images = {{0, {0, 100}, {}}, {1, {100, 300}, {}}};
  hashes.images[1].digest[0] = 2;
  FileImages images;
  images.images.resize(2);
  images.images[0].end = 100;
  images.images[1].offset = 100;
  images.images[1].end = 300;
  ASSERT_TRUE(TakeHashes(hashes, &images).ok());
  EXPECT_EQ(images.sha256, hashes.whole);
  EXPECT_EQ(images.image_sha256[1], hashes.images[1].digest);

  images.images[1].end = 250;  // its size, read again, says otherwise
  EXPECT_EQ(TakeHashes(hashes, &images).kind, ErrorKind::kOther);
  images.images.pop_back();
  EXPECT_EQ(TakeHashes(hashes, &images).kind, ErrorKind::kOther);
}

}  // namespace
}  // namespace veridune
