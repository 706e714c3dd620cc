// Runs a test once with each pair search, so that every one of them is checked on this machine;
// those the machine cannot run are skipped, visibly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "detect/pair_finder.h"

namespace veridune::testing {

inline std::string PairSearchName(PairSearchKind kind) {
  switch (kind) {
    case PairSearchKind::kPortable:
      return "portable";
    case PairSearchKind::kSse2:
      return "sse2";
    case PairSearchKind::kAvx2:
      return "avx2";
    case PairSearchKind::kAvx512:
      return "avx512";
  }
  return "unknown";
}

inline const auto kEveryPairSearch =
    ::testing::Values(PairSearchKind::kPortable, PairSearchKind::kSse2, PairSearchKind::kAvx2,
                      PairSearchKind::kAvx512);

// Chooses kind for the rest of the test, or skips the test when this machine lacks it.
class UsingPairSearch {
 public:
  // Returns false (and the caller should GTEST_SKIP) when kind does not run here.
  bool Choose(PairSearchKind kind) {
    const auto available = AvailablePairSearches();
    if (std::find(available.begin(), available.end(), kind) == available.end()) return false;
    chosen_.emplace(kind);
    return true;
  }

 private:
  std::optional<ScopedPairSearch> chosen_;
};

}  // namespace veridune::testing
