/*
 * Builds buffers with headers at chosen positions over filler that holds no pair, and finds where
 * the pairs of a buffer lie.
 */
#include "tests/support/images.h"

#include <cstring>
#include <random>

#include "detect/pe_layout.h"

namespace veridune::testing {

void PlaceHeader(Bytes& buffer, std::size_t m, std::uint32_t e, const Signature4& signature) {
  // Drops what falls past the end. Positions are 64-bit, so that m + e cannot wrap where size_t is
  // 32 bits.
  const auto put = [&](std::uint64_t at, std::uint8_t value) {
    if (at < buffer.size()) buffer[at] = value;
  };
  put(m, 'M');
  put(m + 1, 'Z');
  // Little-endian: 128 is stored as 80 00 00 00.
  for (int i = 0; i < 4; ++i)
    put(m + pe::kNewHeaderOffset + i, static_cast<std::uint8_t>(e >> (8 * i)));
  // Written last, so a small e overwrites the header: with e = 0 the signature replaces "MZ".
  for (int i = 0; i < 4; ++i) put(std::uint64_t{m} + e + i, signature[i]);
}

Bytes Filler(std::size_t size, std::uint32_t seed) {
  // The same seed gives the same bytes in every run.
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(random());
    if (b == 'Z') b = 'z';  // no pair of its own
  }
  return bytes;
}

Bytes Image(std::size_t size, std::uint32_t e, const Signature4& signature) {
  Bytes bytes = Filler(size);
  PlaceHeader(bytes, 0, e, signature);
  return bytes;
}

// The seam can form a new pair, if a ends in "M" and b begins with "Z".
Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

std::vector<std::uint64_t> EveryMzOffset(const Bytes& bytes) {
  // memchr, not a loop of our own: the fuzz targets run this over megabytes for every input.
  std::vector<std::uint64_t> offsets;
  // Without this, last would lie before begin for an empty buffer.
  if (bytes.size() < 2) return offsets;
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const last = begin + bytes.size() - 1;  // an M here has no Z after it
  for (const std::uint8_t* at = begin; at < last; ++at) {
    at =
        static_cast<const std::uint8_t*>(std::memchr(at, 'M', static_cast<std::size_t>(last - at)));
    if (at == nullptr) break;
    if (at[1] == 'Z') offsets.push_back(static_cast<std::uint64_t>(at - begin));
  }
  return offsets;
}

}  // namespace veridune::testing
