// --exclude's patterns: one table that fnmatch itself passes on Linux and our matcher must
// pass on Windows, and the cases where Windows ignores case.
#include "platform/name_pattern.h"

#include <gtest/gtest.h>

namespace veridune {
namespace {

// Checks NameMatchesPattern against two tables, each feeding a parameterized test of its own. The
// first table has one outcome for both systems, so its rows keep clear of letter case and of "?"
// against a character outside ASCII. Such rows belong in the second, which holds an outcome for
// each system.
struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class NamePatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternTest, FollowsTheRulesOfFnmatch) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(NameMatchesPattern(FromUtf8(c.pattern), FromUtf8(c.name)), c.matches)
      << "pattern " << c.pattern << ", name " << c.name;
}

// Taking the least for each star in "*a*a" leaves one "a" of "aaa" over, so the matcher must go
// back and lengthen a star. A "]" right after "[" or "[!" is a member, and a "[" never closed
// stands for itself: "x[ab" takes "x[ab" but not "xa".
INSTANTIATE_TEST_SUITE_P(
    SameOnEverySystem, NamePatternTest,
    ::testing::Values(
        PatternCase{"*.exe", "setup.exe", true}, PatternCase{"*.exe", "setup.exe.txt", false},
        PatternCase{"*", ".profile", true}, PatternCase{"*.exe", ".exe", true},
        PatternCase{"a*b*c", "aXbYbZc", true}, PatternCase{"a*b*c", "aXbYcd", false},
        PatternCase{"*a*a", "aaa", true}, PatternCase{"cache", "cache2", false},
        PatternCase{"?", "a", true}, PatternCase{"?", "ab", false},
        PatternCase{"??.doc", "ab.doc", true}, PatternCase{"[abc].txt", "b.txt", true},
        PatternCase{"[abc].txt", "d.txt", false}, PatternCase{"[a-c]x", "bx", true},
        PatternCase{"[!a-c]x", "bx", false}, PatternCase{"[^a-c]x", "dx", true},
        PatternCase{"[]]", "]", true}, PatternCase{"[!]]", "]", false},
        PatternCase{"[a-]", "-", true}, PatternCase{"[-a]", "-", true}, PatternCase{"[", "[", true},
        PatternCase{"x[ab", "x[ab", true}, PatternCase{"x[ab", "xa", false},
        PatternCase{"\\*", "*", true}, PatternCase{"\\*", "a", false},
        PatternCase{"\\[x\\].exe", "[x].exe", true}, PatternCase{"[x].exe", "[x].exe", false},
        PatternCase{"[\\]]", "]", true}, PatternCase{"a\\", "a", false},
        PatternCase{"[[:digit:]]*", "7zip", true}, PatternCase{"[[:digit:]]*", "zip7", false},
        PatternCase{"*[[:space:]]*", "a b", true}, PatternCase{"*.tar.gz", "x.tar.gz", true},
        PatternCase{"报告*", "报告.doc", true}, PatternCase{"*.doc", "报告.doc", true},
        PatternCase{"报告*", "文档", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct CaseRule {
  const char* pattern;
  const char* name;
  bool on_linux;
  bool on_windows;
};

// A separate fixture, because the parameter type is fixed by the class.
class NamePatternCaseTest : public ::testing::TestWithParam<CaseRule> {};

// Windows names ignore case, Linux names do not; "?" stands for one byte on Linux (the C
// locale) and one UTF-16 unit on Windows.
TEST_P(NamePatternCaseTest, IgnoresCaseOnWindowsOnly) {
  const CaseRule& c = GetParam();
#ifdef _WIN32
  const bool expected = c.on_windows;
#else
  const bool expected = c.on_linux;
#endif
  EXPECT_EQ(NameMatchesPattern(FromUtf8(c.pattern), FromUtf8(c.name)), expected)
      << "pattern " << c.pattern << ", name " << c.name;
}

// "报" is three bytes in UTF-8 but one UTF-16 unit, so "?.doc" takes "报.doc" on Windows only. The
// other rows make the folding of case reach ranges, the [:lower:] class and letters beyond ASCII.
// Cases are named by index, as test names cannot hold the patterns' signs; a row put in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(ByCase, NamePatternCaseTest,
                         ::testing::Values(CaseRule{"*.EXE", "setup.exe", false, true},
                                           CaseRule{"Cache", "CACHE", false, true},
                                           CaseRule{"[a-c]x", "BX", false, true},
                                           CaseRule{"[[:lower:]]*", "Zip", false, true},
                                           CaseRule{"Ä*", "äpfel", false, true},
                                           CaseRule{"?.doc", "报.doc", false, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace veridune
