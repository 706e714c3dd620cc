// Builders of test files that hold executable headers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veridune::testing {

using Bytes = std::vector<std::uint8_t>;
using Signature4 = std::array<std::uint8_t, 4>;

inline constexpr Signature4 kPe = {'P', 'E', 0, 0};
inline constexpr Signature4 kNe = {'N', 'E', 0x12, 0x34};

// Writes a header at the 0-based position m of buffer: "MZ", e at m+60 and the signature at
// m+e, as far as they fit in the buffer (a header may be cut off by the end on purpose).
void PlaceHeader(Bytes& buffer, std::size_t m, std::uint32_t e = 128,
                 const Signature4& signature = kPe);

// A buffer of size bytes that holds no "MZ" pair of its own.
Bytes Filler(std::size_t size, std::uint32_t seed = 1);

// A minimal image of size bytes: a header at its first byte and filler behind it.
Bytes Image(std::size_t size, std::uint32_t e = 128, const Signature4& signature = kPe);

Bytes Concat(const Bytes& a, const Bytes& b);

// The 0-based position of every "M" followed by "Z" in bytes.
std::vector<std::uint64_t> EveryMzOffset(const Bytes& bytes);

}  // namespace veridune::testing
