/*
 * Checks a rounding that sends halves to the even neighbour, a width got by dividing two rounded
 * widths and taking off 6, and the folder part of a path.
 */
#include "app/startup_values.h"

#include <gtest/gtest.h>

namespace veridune {
namespace {

TEST(RoundHalfEvenTest, RoundsHalvesToEven) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  // Rounding halves upwards would give 105 here.
  EXPECT_EQ(RoundHalfEven(104.5), 104);
  EXPECT_EQ(RoundHalfEven(104.51), 105);
  EXPECT_EQ(RoundHalfEven(6614.4), 6614);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
}

TEST(PathDisplayWidthTest, DividesTheListWidthByTheWidthOfC) {
  EXPECT_EQ(PathDisplayWidth(6615, 105), 57);
  // 6615 \ 120 = 55 (truncated), less 6.
  EXPECT_EQ(PathDisplayWidth(6615, 120), 49);
  // Both widths are rounded before the division: 112.5 rounds to 112, 6615 \ 112 = 59.
  EXPECT_EQ(PathDisplayWidth(6615, 112.5), 53);
  // A zero width divides as 1 would: 6615 less 6.
  EXPECT_EQ(PathDisplayWidth(6615, 0), 6609);
}

TEST(ProgramFolderOfTest, KeepsTheFinalBackslash) {
  EXPECT_EQ(ProgramFolderOf(L"C:\\Tools\\veridune.exe"), L"C:\\Tools\\");
  EXPECT_EQ(ProgramFolderOf(L"C:\\veridune.exe"), L"C:\\");
  EXPECT_EQ(ProgramFolderOf(L"\\\\server\\share\\v.exe"), L"\\\\server\\share\\");
}

}  // namespace
}  // namespace veridune
