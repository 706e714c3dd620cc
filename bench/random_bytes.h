// The benchmarks' random bytes: the same for a seed on every run, so that figures compare.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace veridune::bench {

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed = 42) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

}  // namespace veridune::bench
