/*
 * Checks that a program hidden in text is found and decoded exactly. ExpectFound runs the finder
 * at each block size, holds the lists against each other, then opens a view on the expected
 * candidate and compares its length, digest, header hits and span. Digests stand in for the bytes,
 * so a mismatch prints two short strings and not a whole program.
 */
#include "tests/decode/text_found.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "platform/sha256.h"

namespace veridune::testing {

std::string Sha256Of(const std::uint8_t* bytes, std::size_t n) {
  Sha256 hash;
  hash.Update(bytes, n);
  return HexDigest(hash.Finish());
}

std::string ViewSha256(decode::TextView& view, std::uint64_t length) {
  Sha256 hash;
  // 4099 is 3 * 1366 + 1, so successive full pieces start at a different byte of a three-byte
  // base64 group.
  std::vector<std::uint8_t> piece(4099);
  for (std::uint64_t offset = 0; offset < length;) {
    std::size_t got = 0;
    EXPECT_TRUE(view.ReadAt(offset, piece.data(), piece.size(), &got).ok());
    // A view that ends before length would otherwise loop forever; the digest of what was read
    // then differs.
    if (got == 0) break;
    hash.Update(piece.data(), got);
    offset += got;
  }
  return HexDigest(hash.Finish());
}

bool SameCandidates(const std::vector<decode::EncodedCandidate>& a,
                    const std::vector<decode::EncodedCandidate>& b) {
  // The four-iterator form also compares sizes, so a list that is merely a prefix of the other is
  // unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.offset == y.offset && x.encoding.method == y.encoding.method &&
           x.encoding.key == y.encoding.key;
  });
}

void ExpectFound(const TextBytes& file, const TextBytes& payload, const Expected& expected,
                 const std::vector<std::size_t>& blocks) {
  std::vector<decode::EncodedCandidate> found;
  for (const std::size_t block : blocks) {
    const std::vector<decode::EncodedCandidate> candidates =
        FindInBlocks(file, block, block > 64 ? 100 : 0);
    ASSERT_TRUE(std::is_sorted(candidates.begin(), candidates.end(),
                               [](const auto& a, const auto& b) { return a.offset < b.offset; }));
    // The first block size gives the reference list.
    if (block == blocks.front()) {
      found = candidates;
    } else {
      ASSERT_TRUE(SameCandidates(candidates, found)) << "block " << block;
    }
  }
  const auto it = std::find_if(found.begin(), found.end(), [&](const decode::EncodedCandidate& c) {
    return c.offset == expected.offset && c.encoding.method == expected.method;
  });
  // Stops here because the iterator is dereferenced below.
  ASSERT_NE(it, found.end()) << "no candidate at " << expected.offset << " of " << found.size();
  BytesFile bytes(file.data(), file.size());
  std::unique_ptr<decode::TextView> view;
  ASSERT_TRUE(decode::TextView::Open(bytes, file.size(), *it, &view).ok());
  std::uint64_t length = 0;
  ASSERT_TRUE(view->Length(&length).ok());
  ASSERT_EQ(length, expected.length);
  // Text cut short holds only the program's start, so just that many payload bytes are hashed.
  EXPECT_EQ(ViewSha256(*view, length), Sha256Of(payload.data(), static_cast<std::size_t>(length)));
  BlockBuffer block(kBlockSize);
  const ScanResult scan = ScanPart(*view, length, 0, 1, Signatures(), block);
  EXPECT_EQ(scan.header_offsets, std::vector<std::uint64_t>{0});
  if (length == payload.size()) {
    std::uint64_t span = 0;
    ASSERT_TRUE(view->EncodedSpan(length, &span).ok());
    EXPECT_EQ(span, expected.span);
  }
}

}  // namespace veridune::testing
