// Every implementation of the finder's first filter marks the positions the portable one
// marks, on bytes with every kind of mark and at every lane count and alignment.
#include <gtest/gtest.h>

#include "decode/stride_filter.h"
#include "tests/decode/encoded_cases.h"

namespace veridune::decode {
namespace {

using testing::Bytes;

// Bytes full of near-misses: encoded DOS headers of every transform, and random bytes from a
// small alphabet of the bytes that matter, so that marks are dense.
Bytes Marked(std::size_t n) {
  Bytes bytes(n);
  std::uint32_t seed = 77;
  const std::uint8_t alphabet[] = {0, 'M', 'Z', 0x20, 0x1F, 0x9A, 0xB4, 0x6D, 0x7A, 0x41};
  for (std::uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = (seed >> 28) < 10 ? alphabet[(seed >> 28)] : static_cast<std::uint8_t>(seed >> 20);
  }
  // A run where every other position passes ADD's test, then one where stride 28's "MZ" holds.
  for (std::size_t i = 2032; i < 3000; ++i) {
    bytes[i] = static_cast<std::uint8_t>(bytes[i - 32] - (i % 2 == 0 ? 'M' : 'Z'));
  }
  for (std::size_t i = 3028; i < 4000; ++i) bytes[i] = bytes[i - 28] ^ (i % 2 == 0 ? 'M' : 'Z');
  Bytes header(64, 0);
  header[0] = 'M';
  header[1] = 'Z';
  const testing::Storing storings[] = {
      {Method::kXor,
       {9, 8, 7, 6, 5, 4, 3, 2, 1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
       4},
      {Method::kAdd, {0x30}, 0},
      {Method::kRol, {2}, 0},
      {Method::kXorIndex, {0x90}, 0},
      {Method::kReversedXor, {0x12}, 0}};
  std::size_t at = 100;
  for (const testing::Storing& storing : storings) {
    const Bytes encoded = testing::Encode(header, storing);
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += 301;
  }
  return bytes;
}

TEST(StrideFilter, EveryImplementationMarksWhatThePortableOneMarks) {
  const Bytes bytes = Marked(8192);
  for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{2000}}) {
    for (std::size_t lanes :
         {std::size_t{1}, std::size_t{33}, std::size_t{64}, std::size_t{4000}}) {
      // The XOR marks, then the others.
      const std::size_t words = (lanes + 63) / 64;
      std::vector<std::uint64_t> expected(2 * words, ~std::uint64_t{0});
      {
        ScopedStrideFilter portable(StrideFilterKind::kPortable);
        ActiveStrideFilter().mark(bytes.data() + from, lanes, expected.data(),
                                  expected.data() + words);
      }
      if (lanes == 4000) {
        // The bytes do exercise both kinds of marks.
        std::size_t marks[2] = {0, 0};
        for (std::size_t i = 0; i < expected.size(); ++i) {
          marks[i / words] += static_cast<std::size_t>(__builtin_popcountll(expected[i]));
        }
        EXPECT_GE(marks[0], 1u);
        EXPECT_GE(marks[1], 100u);
      }
      for (StrideFilterKind kind : AvailableStrideFilters()) {
        ScopedStrideFilter chosen(kind);
        std::vector<std::uint64_t> got(2 * words, ~std::uint64_t{0});
        ActiveStrideFilter().mark(bytes.data() + from, lanes, got.data(), got.data() + words);
        EXPECT_EQ(got, expected) << ActiveStrideFilter().name << " from " << from << ", " << lanes
                                 << " lanes";
      }
    }
  }
}

TEST(StrideFilter, EveryKeyLengthUpTo34HasAStride) {
  std::uint64_t covered = 0;
  for (std::size_t h : kAnchors) covered |= AnchorLengths(h);
  EXPECT_EQ(covered, (std::uint64_t{1} << 34) - 1);
}

}  // namespace
}  // namespace veridune::decode
