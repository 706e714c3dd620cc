/*
 * Checks the decoder on texts with two, one and no padding characters, and on malformed texts that
 * must give nothing.
 */
#include "tests/support/base64.h"

#include <gtest/gtest.h>

namespace veridune::testing {
namespace {

TEST(Base64Test, DecodesTheStandardFormAndNothingElse) {
  // The examples of RFC 4648.
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_EQ(DecodeBase64("Zg=="), "f");
  EXPECT_EQ(DecodeBase64("Zm8="), "fo");
  EXPECT_EQ(DecodeBase64("Zm9v"), "foo");
  EXPECT_EQ(DecodeBase64("Zm9vYmFy"), "foobar");
  // The length is given because a plain literal would end at its zero byte.
  EXPECT_EQ(DecodeBase64("/+8A"), std::string("\xFF\xEF\x00", 3));
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg=A", "=Zm9", "Zm9v Zm9v", "Zm-v", "Zm_v"}) {
    EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace veridune::testing
