/*
 * Checks the pair search on short strings with known offsets and on one large buffer.
 */
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <string>

namespace veridune::testing {
namespace {

TEST(EveryMzOffsetTest, FindsEveryPairUpToTheLastTwoBytes) {
  const struct {
    std::string bytes;
    std::vector<std::uint64_t> offsets;
  } cases[] = {
      {"", {}},    {"M", {}},         {"MZ", {0}},  {"ZM", {}},   {"MMZ", {1}}, {"MZMZ", {0, 2}},
      {"xxM", {}}, {"MZxMZ", {0, 3}}, {"ZZZZ", {}}, {"MMMM", {}}, {"zMZ", {1}}, {"mz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EveryMzOffset(Bytes(c.bytes.begin(), c.bytes.end())), c.offsets) << c.bytes;
  }
  // Zeros with a pair at each end. The second starts at 1,048,574, the last position where a pair
  // fits, and memchr has to cross everything between.
  Bytes large(1 << 20, 0);
  large[0] = 'M', large[1] = 'Z';
  large[large.size() - 2] = 'M', large[large.size() - 1] = 'Z';
  EXPECT_EQ(EveryMzOffset(large), (std::vector<std::uint64_t>{0, large.size() - 2}));
}

}  // namespace
}  // namespace veridune::testing
