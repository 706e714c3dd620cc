// The decoded view reads as the image would as a file of its own: any offset, any size, its
// end, a duplicate, and a file that shrank under it.
#include <gtest/gtest.h>

#include "decode/byte_transform.h"
#include "decode/decoded_view.h"
#include "detect/bytes_file.h"
#include "tests/decode/encoded_cases.h"

namespace veridune::decode {
namespace {

using testing::Bytes;

Bytes Pseudo(std::size_t n, std::uint32_t seed) {
  Bytes bytes(n);
  for (std::uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

struct ViewCase {
  testing::Storing storing;
  const char* name;
};

class DecodedViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(DecodedViewTest, EveryRangeReadsAsTheImage) {
  const testing::Storing& storing = GetParam().storing;
  const Bytes image = Pseudo(5000, 9);
  const testing::EncodedCase c =
      testing::MakeCase("pseudo", image, Pseudo(777, 4), storing, testing::Where::kInside);
  BytesFile file(c.file.data(), c.file.size());
  DecodedView view(file, c.file.size(), c.expected);
  std::uint64_t length = 0;
  ASSERT_TRUE(view.Length(&length).ok());
  // Forward, the view runs to the file's end; reversed, down to its first byte.
  const bool reversed = IsReversed(storing.method);
  const std::uint64_t want_length =
      reversed ? c.expected.offset + 1 : c.file.size() - c.span.offset;
  EXPECT_EQ(length, want_length);
  for (std::uint64_t offset : {0u, 1u, 59u, 4095u, 4999u}) {
    for (std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
      Bytes got(n, 0xEE);
      std::size_t read = 0;
      ASSERT_TRUE(view.ReadAt(offset, got.data(), n, &read).ok());
      const std::size_t expect =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, length - offset));
      ASSERT_EQ(read, expect) << offset << " " << n;
      const std::size_t inside = static_cast<std::size_t>(
          std::min<std::uint64_t>(read, image.size() > offset ? image.size() - offset : 0));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(inside),
                             image.begin() + static_cast<std::ptrdiff_t>(offset)))
          << "at " << offset << ", " << n << " bytes";
    }
  }
  std::size_t read = 7;
  std::uint8_t byte = 0;
  EXPECT_TRUE(view.ReadAt(length, &byte, 1, &read).ok());
  EXPECT_EQ(read, 0u);
  // A duplicate reads the same bytes.
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(view.Duplicate(&copy).ok());
  Bytes a(100);
  Bytes b(100);
  ASSERT_TRUE(view.ReadAt(17, a.data(), a.size(), &read).ok());
  ASSERT_TRUE(copy->ReadAt(17, b.data(), b.size(), &read).ok());
  EXPECT_EQ(a, b);
  const FileSpan span = view.SpanOf(image.size());
  EXPECT_EQ(span.offset, c.span.offset);
  EXPECT_EQ(span.size, image.size());
}

INSTANTIATE_TEST_SUITE_P(
    Methods, DecodedViewTest,
    ::testing::Values(ViewCase{{Method::kXor, {1, 2, 3, 4, 5, 6, 7}, 3}, "xor"},
                      ViewCase{{Method::kAdd, {0x9C}, 0}, "add"},
                      ViewCase{{Method::kRol, {5}, 0}, "rol"},
                      ViewCase{{Method::kXorIndex, {0xF0}, 0}, "xor_index"},
                      ViewCase{{Method::kReversed, {}, 0}, "reversed"},
                      ViewCase{{Method::kReversedXor, {0x41}, 0}, "reversed_xor"}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

TEST(DecodedView, AReversedImageWhoseFileShrankIsAnErrorNotOtherBytes) {
  const Bytes image = Pseudo(300, 2);
  const testing::EncodedCase c = testing::MakeCase(
      "pseudo", image, Pseudo(100, 3), {Method::kReversedXor, {0x41}, 0}, testing::Where::kStart);
  // The file as it is now: its last 50 bytes gone.
  BytesFile shorter(c.file.data(), c.file.size() - 50);
  DecodedView view(shorter, c.file.size(), c.expected);
  Bytes got(400);
  std::size_t read = 0;
  // The image's first bytes lie at the file's end... of the encoded image, within the file.
  EXPECT_TRUE(view.ReadAt(0, got.data(), 10, &read).ok());
  EXPECT_EQ(read, 10u);
  BytesFile cut(c.file.data(), 200);
  DecodedView cut_view(cut, c.file.size(), c.expected);
  EXPECT_TRUE(cut_view.ReadAt(0, got.data(), 10, &read).failed());
  EXPECT_EQ(read, 0u);
}

}  // namespace
}  // namespace veridune::decode
