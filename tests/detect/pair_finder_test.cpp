/*
 * Checks the pair searches against plain byte-by-byte loops that serve as the reference. The
 * parameterized fixture puts one search kind in force before each test body, and the tests then
 * compare its results with the loops on seeded random bytes, so a failure repeats. Short dense
 * buffers are tried from every start, and one large buffer is walked match by match. A separate
 * test looks at the list of available kinds and the default choice.
 */
#include "detect/pair_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/detect/pair_search_param.h"

namespace veridune {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t NaiveNextPair(const Bytes& data, std::size_t from, std::size_t end) {
  for (std::size_t j = from; j < end; ++j) {
    // Reads one byte past j, so a range ending at end needs end + 1 bytes of data. An M at end - 1
    // still counts when its Z lies at end.
    if (data[j] == 'M' && data[j + 1] == 'Z') return j;
  }
  return end;
}

std::size_t NaiveNextCandidate(const Bytes& data, std::size_t from, std::size_t end) {
  for (std::size_t j = from; j < end; ++j) {
    // Bytes 62 and 63 are the high half of the little-endian offset stored at 60, so zeros there
    // mean an offset below 65536. The last start, end - 1, reads up to end + 62.
    if (data[j] == 'M' && data[j + 1] == 'Z' && data[j + 62] == 0 && data[j + 63] == 0) {
      return j;
    }
  }
  return end;
}

// Bytes drawn from a small alphabet, so that pairs, zeros and near misses (M M Z, Z Z, M 0)
// fall on every position of a vector and across the edges of vectors.
Bytes DenseBytes(std::size_t size, std::mt19937& random, int zero_weight) {
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) {
    const int r = static_cast<int>(random() % 16);
    // With zero_weight 6, r of 0-3 gives M, 4-7 Z, 8-13 zero, and 14-15 a random byte.
    b = r < 4 ? 'M' : r < 8 ? 'Z' : r < 8 + zero_weight ? 0 : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

class PairSearchTest : public ::testing::TestWithParam<PairSearchKind> {
 protected:
  void SetUp() override {
    if (!using_.Choose(GetParam())) {
      GTEST_SKIP() << testing::PairSearchName(GetParam()) << " does not run on this machine";
    }
  }
  const PairSearch& search() const { return ActivePairSearch(); }

 private:
  // A member rather than a local of SetUp, so that the choice lasts through the test body.
  testing::UsingPairSearch using_;
};

TEST_P(PairSearchTest, FindsEveryPairInOrderFromEveryStart) {
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    const std::size_t end = random() % 300;
    // Exactly the bytes the contract allows to be read: the sanitizer catches any more.
    const Bytes data = DenseBytes(end + 1, random, 0);
    // Includes from == end, an empty range, which must return end.
    for (std::size_t from = 0; from <= end; ++from) {
      ASSERT_EQ(search().next_pair(data.data(), from, end), NaiveNextPair(data, from, end))
          << "end " << end << ", from " << from;
    }
  }
}

TEST_P(PairSearchTest, FindsOnlyPairsWhoseOffsetHighBytesAreZero) {
  std::mt19937 random(12);
  for (int round = 0; round < 40; ++round) {
    const std::size_t end = random() % 300;
    const Bytes data = DenseBytes(end + 63, random, 6);
    for (std::size_t from = 0; from <= end; ++from) {
      ASSERT_EQ(search().next_candidate(data.data(), from, end),
                NaiveNextCandidate(data, from, end))
          << "end " << end << ", from " << from;
    }
  }
}

TEST_P(PairSearchTest, WalksALargeBufferPairByPair) {
  std::mt19937 random(13);
  Bytes data(200000);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i + 64 < data.size(); i += 1 + random() % 700) {
    data[i] = 'M';
    data[i + 1] = 'Z';
    if (random() % 2 == 0) data[i + 62] = data[i + 63] = 0;
  }
  const std::size_t end = data.size() - 63;
  std::vector<std::size_t> pairs, expected_pairs, candidates, expected_candidates;
  // Restarting one past the last match keeps from within end, and a result of end stops the walk.
  for (std::size_t j = 0; (j = search().next_pair(data.data(), j, end)) < end; ++j) {
    pairs.push_back(j);
  }
  for (std::size_t j = 0; (j = NaiveNextPair(data, j, end)) < end; ++j) expected_pairs.push_back(j);
  for (std::size_t j = 0; (j = search().next_candidate(data.data(), j, end)) < end; ++j) {
    candidates.push_back(j);
  }
  for (std::size_t j = 0; (j = NaiveNextCandidate(data, j, end)) < end; ++j) {
    expected_candidates.push_back(j);
  }
  EXPECT_EQ(pairs, expected_pairs);
  EXPECT_EQ(candidates, expected_candidates);
  // Two empty lists would also be equal, so this makes sure the walk had real matches to compare.
  EXPECT_GT(candidates.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PairSearchTest, testing::kEveryPairSearch,
                         [](const auto& info) { return testing::PairSearchName(info.param); });

TEST(PairSearchChoiceTest, PortableIsAlwaysAvailableAndTheFastestIsChosen) {
  const auto available = AvailablePairSearches();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front(), PairSearchKind::kPortable);
  EXPECT_EQ(ActivePairSearch().kind, available.back());
}

}  // namespace
}  // namespace veridune
