/*
 * Checks how the text of the location box becomes a list of folders and whether a search may start
 * on it. CheckLocations puts the locations one by one to a test given by its caller and stops at
 * the first that fails. Here that test looks in a set of names and records each question, so the
 * order and the exact text of what was asked can be checked.
 */
#include "ui/search_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veridune::ui {
namespace {

TEST(SplitLocationsTest, TakesLocationsBetweenSemicolonsKeepingTheirSpaces) {
  // Spaces are taken off the ends of the whole text only, so the one after the semicolon stays. A
  // semicolon at the end closes its location and begins no empty one.
  EXPECT_EQ(SplitLocations(L"  C:\\A; C:\\B  "), (std::vector<std::wstring>{L"C:\\A", L" C:\\B"}));
  EXPECT_EQ(SplitLocations(L"C:\\Tools;"), (std::vector<std::wstring>{L"C:\\Tools"}));
  EXPECT_EQ(SplitLocations(L"C:\\Tools"), (std::vector<std::wstring>{L"C:\\Tools"}));
  EXPECT_EQ(SplitLocations(L"a;;b"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_EQ(SplitLocations(L";"), (std::vector<std::wstring>{L""}));
  EXPECT_TRUE(SplitLocations(L"   ").empty());
}

class CheckLocationsTest : public ::testing::Test {
 protected:
  LocationCheck Check(const std::wstring& text) {
    return CheckLocations(text, [this](const std::wstring& path) {
      tested.push_back(path);
      return folders.count(path) != 0;
    });
  }
  std::set<std::wstring> folders{L"C:\\A", L"C:\\B"};
  std::vector<std::wstring> tested;
};

TEST_F(CheckLocationsTest, SpacesOnlyAreAnEmptyRequestNotAMissingFolder) {
  EXPECT_EQ(Check(L"    "), LocationCheck::kEmpty);
  EXPECT_TRUE(tested.empty());
}

TEST_F(CheckLocationsTest, EveryLocationMustBeAFolder) {
  EXPECT_EQ(Check(L"C:\\A;C:\\B"), LocationCheck::kValid);
  EXPECT_EQ(Check(L"C:\\A;C:\\Missing;C:\\B"), LocationCheck::kMissing);
}

TEST_F(CheckLocationsTest, StopsAtTheFirstMissingLocation) {
  Check(L"C:\\Missing;C:\\A");
  EXPECT_EQ(tested, std::vector<std::wstring>{L"C:\\Missing"});
}

TEST_F(CheckLocationsTest, ASpaceAfterTheSemicolonIsTestedAsPartOfTheLocation) {
  EXPECT_EQ(Check(L"C:\\A; C:\\B"), LocationCheck::kMissing);
  EXPECT_EQ(tested.back(), L" C:\\B");
}

TEST_F(CheckLocationsTest, AnEmptyLocationIsTestedLikeAnyOther) {
  // The first semicolon ends C:\A and the second ends an empty location, which is no folder of the
  // set.
  EXPECT_EQ(Check(L"C:\\A;;"), LocationCheck::kMissing);
  EXPECT_EQ(tested.back(), L"");
}

}  // namespace
}  // namespace veridune::ui
