/*
 * Pins down how command line text is cut into names, with two tables of cases and one step-by-step
 * test. SplitCommandLine is compared with whole lists of names, while TakeNextName is called twice
 * on the same string, since it takes a name off the front and leaves the remainder in its
 * argument. TextAfterProgramName is compared with the exact remainder, leading blanks included.
 * Each table runs through a parameterised fixture whose test body makes one call per case.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace veridune {
namespace {

struct SplitCase {
  const char* label;
  std::wstring text;
  std::vector<std::wstring> names;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheNamesInOrder) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().names);
}

// A quote opens a quoted name only where a name starts, and its partner ends that name even with
// no space after it. Runs of spaces give no names, but an empty pair of quotes does give an empty
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"QuotedNameWithSpacesAndRunsOfSpaces",
                                L"\"C:\\My Tools\\a.exe\"   D:\\Down b.dat",
                                {L"C:\\My Tools\\a.exe", L"D:\\Down", L"b.dat"}},
                      SplitCase{"NameRightAfterAClosingQuote", L"\"C:\\a\"b", {L"C:\\a", L"b"}},
                      SplitCase{"UnclosedQuoteTakesTheRest",
                                L"x \"C:\\My Tools\\a b",
                                {L"x", L"C:\\My Tools\\a b"}},
                      SplitCase{"EmptyPairOfQuotesIsAnEmptyName", L"a \"\" b", {L"a", L"", L"b"}},
                      SplitCase{"LeadingAndTrailingSpacesAreDropped", L"   a   ", {L"a"}},
                      SplitCase{"OnlySpacesGiveNoName", L"    ", {}},
                      SplitCase{"EmptyTextGivesNoName", L"", {}},
                      SplitCase{"QuoteInsideANameIsOrdinary", L"a\"b c", {L"a\"b", L"c"}},
                      SplitCase{"TabIsPartOfAName", L"a\tb c", {L"a\tb", L"c"}},
                      SplitCase{"SameNameTwiceStaysTwice", L"a.exe a.exe", {L"a.exe", L"a.exe"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.label; });

// The first call also drops the three spaces after the closing quote and the two at the end, so
// exactly "c" remains; the second leaves nothing.
TEST(TakeNextNameTest, LeavesTheRestTrimmed) {
  std::wstring remaining = L"\"a b\"   c  ";
  EXPECT_EQ(TakeNextName(remaining), L"a b");
  EXPECT_EQ(remaining, L"c");
  EXPECT_EQ(TakeNextName(remaining), L"c");
  EXPECT_EQ(remaining, L"");
}

struct ProgramNameCase {
  const char* label;
  std::wstring full;
  std::wstring rest;
};

void PrintTo(const ProgramNameCase& c, std::ostream* out) { *out << c.label; }

class TextAfterProgramNameTest : public ::testing::TestWithParam<ProgramNameCase> {};

TEST_P(TextAfterProgramNameTest, DropsOnlyTheProgramsName) {
  EXPECT_EQ(TextAfterProgramName(GetParam().full), GetParam().rest);
}

// The blanks after the program's name stay: "v.exe  a" leaves both spaces. A tab ends an unquoted
// program name, although in the split above it is part of a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAfterProgramNameTest,
    ::testing::Values(ProgramNameCase{"QuotedNameWithSpaces",
                                      L"\"C:\\Program Files\\v.exe\" \"a b\" c", L" \"a b\" c"},
                      ProgramNameCase{"PlainNameEndsAtASpace", L"v.exe  a", L"  a"},
                      ProgramNameCase{"PlainNameEndsAtATab", L"v.exe\ta", L"\ta"},
                      ProgramNameCase{"NameAlone", L"v.exe", L""},
                      ProgramNameCase{"QuotedNameAlone", L"\"C:\\v.exe\"", L""},
                      ProgramNameCase{"TextRightAfterTheClosingQuote", L"\"C:\\v.exe\"a", L"a"},
                      ProgramNameCase{"UnclosedQuote", L"\"C:\\unclosed a", L""}),
    [](const ::testing::TestParamInfo<ProgramNameCase>& info) { return info.param.label; });

}  // namespace
}  // namespace veridune
