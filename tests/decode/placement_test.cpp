// An encoded image's place among the plain images: at the start, inside the innermost image
// whose extent holds its first byte, or after them.
#include <gtest/gtest.h>

#include "decode/placement.h"

namespace veridune::decode {
namespace {

ImageFacts Plain(std::uint64_t offset, std::uint64_t end) {
  ImageFacts image;
  image.offset = offset;
  image.end = end;
  return image;
}

TEST(PlaceSpan, StartInsideTheInnermostOrAppended) {
  const std::vector<ImageFacts> plain = {Plain(0, 1000), Plain(200, 600), Plain(1500, 1600)};
  const struct {
    std::uint64_t offset;
    Placement placement;
    std::optional<std::uint64_t> inside;
  } cases[] = {
      {100, Placement::kInside, 0},      // in the first image's extent
      {300, Placement::kInside, 200},    // in the one nested in it: the innermost
      {600, Placement::kInside, 0},      // the nested one ended there
      {1000, Placement::kAppended, {}},  // where the first ends
      {1200, Placement::kAppended, {}}, {1599, Placement::kInside, 1500},
  };
  for (const auto& c : cases) {
    const SpanPlacement where = PlaceSpan(plain, {c.offset, 50});
    EXPECT_EQ(where.placement, c.placement) << c.offset;
    EXPECT_EQ(where.inside, c.inside) << c.offset;
  }
  EXPECT_EQ(PlaceSpan({}, {0, 10}).placement, Placement::kStart);
  EXPECT_EQ(PlaceSpan({}, {5, 10}).placement, Placement::kAppended);
  // Its first byte is the plain image's own first byte: still inside that image.
  EXPECT_EQ(PlaceSpan(plain, {0, 10}).placement, Placement::kInside);
}

}  // namespace
}  // namespace veridune::decode
