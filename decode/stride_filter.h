// The first filter of the binary finder: a mark for each position whose bytes could begin an
// image under one of the byte transforms, cheap enough for every byte of every file. A marked
// position is only worth the finder's closer look (decode/binary_finder.cpp).
//
// At a position p it marks, for XOR:
// - for a stride s of kStrides, b[p] ^ b[p+s] is 'M' and b[p+1] ^ b[p+s+1] is 'Z' (a key whose
//   length divides s, met again in the zero run), and the header offset's two high bytes
//   decode to zero under the same key: b[p+62] is b[p+62-h] and b[p+63] is b[p+63-h], for the
//   stride's anchor h (kAnchors: a multiple of the key's length that lies in the zero run from
//   there);
// and for the others:
// - ADD: b[p] - b[p+32] is 'M' and b[p+1] - b[p+33] is 'Z';
// - ROL: b[p+32] and b[p+33] are zero, b[p] is 'M' and b[p+1] 'Z' rotated by some count;
// - the growing key: b[p] ^ (b[p+32] - 32) is 'M' and b[p+1] ^ (b[p+32] - 31) is 'Z';
// - reversed: b[p+33] ^ b[p+1] is 'M' and b[p+32] ^ b[p] is 'Z' (its M at p+33, its zero run
//   below).
//
// Three implementations mark the same positions: AVX2 where the processor has it (Linux;
// mingw-w64 cannot align 32-byte spills), SSE2 and a portable one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace veridune::decode {

// Strides whose divisors cover every key length from 1 to 34, each with "MZ"'s partners in
// the zero run: 28 to 34 for the lengths that divide them, twice 18 to 27 for those; and each
// stride's anchor, the multiple of those lengths that takes the header offset's high bytes
// back into the zero run. A stride marks the lengths that divide its anchor.
inline constexpr std::array<std::size_t, 17> kStrides = {28, 29, 30, 31, 32, 33, 34, 36, 38,
                                                         40, 42, 44, 46, 48, 50, 52, 54};
inline constexpr std::array<std::size_t, 17> kAnchors = {28, 29, 30, 31, 32, 33, 34, 18, 19,
                                                         20, 21, 22, 23, 24, 25, 26, 27};
// The bytes a position's tests read from it on: the finder's own tests reach the header
// offset, at 60 to 63.
inline constexpr std::size_t kStrideReach = 64;

// Bit L - 1 for each key length L from 1 to 34 that divides anchor.
constexpr std::uint64_t AnchorLengths(std::size_t anchor) {
  std::uint64_t lengths = 0;
  for (std::size_t length = 1; length <= 34; ++length) {
    if (anchor % length == 0) lengths |= std::uint64_t{1} << (length - 1);
  }
  return lengths;
}

// AnchorLengths of each anchor, once.
inline constexpr std::array<std::uint64_t, kAnchors.size()> kAnchorLengths = [] {
  std::array<std::uint64_t, kAnchors.size()> lengths{};
  for (std::size_t k = 0; k < kAnchors.size(); ++k) lengths[k] = AnchorLengths(kAnchors[k]);
  return lengths;
}();

// Whether the stride of index k marks the XOR test at b.
inline bool XorMarkedAt(const std::uint8_t* b, std::size_t k) {
  const std::size_t s = kStrides[k];
  const std::size_t h = kAnchors[k];
  return (b[0] ^ b[s]) == 'M' && (b[1] ^ b[s + 1]) == 'Z' && b[62] == b[62 - h] &&
         b[63] == b[63 - h];
}

enum class StrideFilterKind { kPortable, kSse2, kAvx2 };

struct StrideFilter {
  StrideFilterKind kind;
  const char* name;
  // Sets bit (j mod 64) of xor_hits[j / 64] for each position j of [0, lanes) the XOR test
  // marks, of other_hits[j / 64] for those the others mark, clearing the other bits; reads
  // data[0] to data[lanes - 1 + kStrideReach - 1].
  void (*mark)(const std::uint8_t* data, std::size_t lanes, std::uint64_t* xor_hits,
               std::uint64_t* other_hits);
};

// The fastest this machine runs, unless a test chose another.
const StrideFilter& ActiveStrideFilter();
std::vector<StrideFilterKind> AvailableStrideFilters();

// Makes the finder use kind until destroyed: for the tests and the benchmarks only.
class ScopedStrideFilter {
 public:
  explicit ScopedStrideFilter(StrideFilterKind kind);
  ~ScopedStrideFilter();
  ScopedStrideFilter(const ScopedStrideFilter&) = delete;
  ScopedStrideFilter& operator=(const ScopedStrideFilter&) = delete;

 private:
  const StrideFilter* previous_;
};

}  // namespace veridune::decode
