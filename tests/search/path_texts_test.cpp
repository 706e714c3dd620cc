/*
 * Table-driven checks of the path text functions: adding a backslash, splitting a path into folder
 * and file name, measuring text in code page bytes, and shortening a path to a width. Each case
 * struct feeds one parameterised test, so a new example is a new table row. Shortening is measured
 * with AnsiLength, so its widths count bytes, not characters, and a Chinese character takes two of
 * them.
 */
#include "search/path_texts.h"

#include <gtest/gtest.h>

#include "platform/text_services.h"

namespace veridune {
namespace {

struct AddBackslashCase {
  const wchar_t* text;
  const wchar_t* expected;
};

class AddBackslashTest : public ::testing::TestWithParam<AddBackslashCase> {};

// A backslash is added only when the text does not already end in one: "D:" becomes "D:\", while
// "C:\" stays as it is. Empty text has no last character to look at and still gains one.
TEST_P(AddBackslashTest, EndsInExactlyOneAddedBackslash) {
  EXPECT_EQ(AddBackslash(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, AddBackslashTest,
                         ::testing::Values(AddBackslashCase{L"C:\\Windows", L"C:\\Windows\\"},
                                           AddBackslashCase{L"C:\\", L"C:\\"},
                                           AddBackslashCase{L"D:", L"D:\\"},
                                           AddBackslashCase{L"", L"\\"}));

struct PathPartsCase {
  const wchar_t* path;
  const wchar_t* file_name;
  const wchar_t* folder;
};

class PathPartsTest : public ::testing::TestWithParam<PathPartsCase> {};

// The separator at the split belongs to neither part, and it may be a colon: "C:notepad.exe" gives
// "notepad.exe" and "C". A path without any separator is all file name, with an empty folder.
TEST_P(PathPartsTest, SplitsAtTheLastSeparatorBehindTheDrive) {
  EXPECT_EQ(FileNamePart(GetParam().path), GetParam().file_name);
  EXPECT_EQ(FolderPart(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PathPartsTest,
    ::testing::Values(PathPartsCase{L"C:\\Windows\\notepad.exe", L"notepad.exe", L"C:\\Windows"},
                      PathPartsCase{L"C:\\Windows\\", L"", L"C:\\Windows"},
                      PathPartsCase{L"C:\\notepad.exe", L"notepad.exe", L"C:"},
                      PathPartsCase{L"C:notepad.exe", L"notepad.exe", L"C"},
                      PathPartsCase{L"notepad.exe", L"notepad.exe", L""},
                      PathPartsCase{L"\\\\server\\share\\a.exe", L"a.exe", L"\\\\server\\share"},
                      PathPartsCase{L"C:\\Temp\\*\\x.exe", L"x.exe", L"C:\\Temp"},
                      // A "\" before the first ":" is not a separator.
                      PathPartsCase{L"a\\b:c.exe", L"c.exe", L"a\\b"},
                      // Spaces are kept unless a "*" made the folder a pattern.
                      PathPartsCase{L" C:\\a b\\x ", L"x ", L" C:\\a b"},
                      PathPartsCase{L"  C:\\Temp\\  *.exe", L"  *.exe", L"C:\\Temp"},
                      PathPartsCase{L"", L"", L""}));

// "D:\", two Chinese characters, "\" and "a.exe" make 3 + 4 + 1 + 5 = 13 bytes out of 11
// characters.
TEST(AnsiLengthTest, CountsChineseCharactersAsTwoBytes) {
  EXPECT_EQ(AnsiLength(L"C:\\a.exe"), 8);
  EXPECT_EQ(AnsiLength(L"D:\\下载\\a.exe"), 13);
  EXPECT_EQ(AnsiLength(L""), 0);
}

TEST(AnsiLengthTest, CharacterOutsideTheCodePageCountsOne) {
  // U+0E01 (Thai) has no form in code page 936; it becomes one "?".
  EXPECT_EQ(AnsiLength(L"a\u0E01b"), 3);
}

// expected_length may differ from width. It is smaller when the next character is two bytes wide
// and only one byte is left, and larger when even the shortest form does not fit.
struct ShortenCase {
  const wchar_t* path;
  int width;
  const wchar_t* expected;
  int expected_length;
};

class ShortenPathTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenPathTest, FitsThePathIntoTheWidth) {
  const std::wstring result = ShortenPath(GetParam().path, GetParam().width);
  EXPECT_EQ(result, GetParam().expected);
  EXPECT_EQ(AnsiLength(result), GetParam().expected_length);
}

constexpr const wchar_t* kSystem32 = L"C:\\Windows\\System32\\a.exe";
// Measures 30: 3 for the drive, 5 for each of the three folders with its backslash, and 12 for the
// name.
constexpr const wchar_t* kChinese = L"D:\\下载\\软件\\工具\\安装程序.exe";

// At width 24 the dots and "\a.exe" take 3 + 6, which leaves 15 for the start, "C:\Windows\Syst".
// At 11 the backslash before the name goes too. For the Chinese path at 22, one more character
// would make 23, so the result stops at 21.
INSTANTIATE_TEST_SUITE_P(
    Examples, ShortenPathTest,
    ::testing::Values(ShortenCase{kSystem32, 25, kSystem32, 25},
                      ShortenCase{kSystem32, 24, L"C:\\Windows\\Syst...\\a.exe", 24},
                      ShortenCase{kSystem32, 12, L"C:\\...\\a.exe", 12},
                      ShortenCase{kSystem32, 11, L"C:\\...a.exe", 11},
                      ShortenCase{L"C:\\Program Files\\Common Files\\System\\msadc\\msadce.dll", 30,
                                  L"C:\\Program Files...\\msadce.dll", 30},
                      ShortenCase{kChinese, 29, L"D:\\下载\\软件\\...\\安装程序.exe", 29},
                      ShortenCase{kChinese, 22, L"D:\\下...\\安装程序.exe", 21},
                      ShortenCase{kChinese, 20, L"D:\\...\\安装程序.exe", 19},
                      ShortenCase{L"C:\\Temp\\averyveryverylongname.exe", 20,
                                  L"C:\\...averyveryverylongname.exe", 31},
                      // Nothing but the name fits: the short form is kept even at a negative width.
                      ShortenCase{L"C:\\Temp\\a.exe", -5, L"C:\\...a.exe", 11},
                      ShortenCase{L"", 0, L"", 0}));

// A walk goes deeper than paths reach: a path of a million characters is shortened as any
// other, in a few dozen measures rather than one a character.
TEST(ShortenPathTest, PathOfAMillionCharactersKeepsTheStartThatFits) {
  std::wstring path = L"C:\\";
  for (int level = 0; level < 10000; ++level) path += std::wstring(100, L'd') + L"\\";
  path += L"bottom.exe";
  const std::wstring result = ShortenPath(path, 60);
  // The dots take 3 and "\bottom.exe" 11, so 60 - 14 = 46 characters of the start remain.
  EXPECT_EQ(result, path.substr(0, 46) + L"...\\bottom.exe");
  EXPECT_EQ(AnsiLength(result), 60);
}

}  // namespace
}  // namespace veridune
