// Finds "MZ" pairs in a buffer: the hot loop of the scanner.
//
// Four implementations give the same answers: AVX-512 and AVX2 (chosen at run time where the
// processor and the system support them), SSE2 (always there on x86-64) and a portable one for
// other machines. All read only the bytes their contract names, so they are safe at the very end
// of a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veridune {

enum class PairSearchKind { kPortable, kSse2, kAvx2, kAvx512 };

struct PairSearch {
  PairSearchKind kind;
  const char* name;
  // The first j in [from, end) with data[j] == 'M' and data[j+1] == 'Z', or end when there
  // is none. Reads data[from] to data[end] at most.
  std::size_t (*next_pair)(const std::uint8_t* data, std::size_t from, std::size_t end);
  // The same, but only pairs that can lead to a header offset below 65536: data[j+62] and
  // data[j+63] (the offset's two high bytes) are 0. Reads data[from] to data[end + 62] at most.
  std::size_t (*next_candidate)(const std::uint8_t* data, std::size_t from, std::size_t end);
};

// The implementation the scanner uses: the fastest one this machine runs, unless a test has
// chosen another.
const PairSearch& ActivePairSearch();

// The implementations this machine can run, the portable one first.
std::vector<PairSearchKind> AvailablePairSearches();

// Makes the scanner use kind (which must be available) until the object is destroyed: for
// the tests, which check every implementation against a reference, and the benchmarks; not
// for use while other threads scan.
class ScopedPairSearch {
 public:
  explicit ScopedPairSearch(PairSearchKind kind);
  ~ScopedPairSearch();
  ScopedPairSearch(const ScopedPairSearch&) = delete;
  ScopedPairSearch& operator=(const ScopedPairSearch&) = delete;

 private:
  const PairSearch* previous_;
};

}  // namespace veridune
