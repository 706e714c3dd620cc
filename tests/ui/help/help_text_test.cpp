/*
 * Checks the help page's title and body as plain strings: the title loses at most one trailing
 * full-width colon, and the body names the title in two places and keeps a fixed layout of
 * paragraphs.
 */
#include "ui/help/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace veridune::ui {
namespace {

TEST(HelpTitleTest, DropsOnlyOneTrailingFullWidthColon) {
  EXPECT_EQ(HelpTitle(L"Veridune\uFF1A"), L"Veridune");
  EXPECT_EQ(HelpTitle(L"Veridune"), L"Veridune");
  EXPECT_EQ(HelpTitle(L"Veridune:"), L"Veridune:");
  EXPECT_EQ(HelpTitle(L"A\uFF1A\uFF1A"), L"A\uFF1A");
  EXPECT_EQ(HelpTitle(L"\uFF1A"), L"");
  EXPECT_EQ(HelpTitle(L""), L"");
}

TEST(HelpBodyTextTest, NamesTheTitleTwiceAndEndsWithoutALineEnd) {
  const std::wstring body = HelpBodyText(L"Prog");
  EXPECT_NE(body.find(L"通过《Prog》就可以进行检查。\r"), std::wstring::npos);
  EXPECT_NE(body.find(L"也可以为《Prog》在桌面上"), std::wstring::npos);
  // Twelve paragraphs need eleven CRs between them; the twelfth CR makes the blank line before the
  // notes.
  EXPECT_EQ(std::count(body.begin(), body.end(), L'\r'), 12);
  EXPECT_NE(body.find(L"即可知道结果。\r\r    注：\r"), std::wstring::npos);
  EXPECT_NE(body.find(L"子文件夹中。\r    说明：\r"), std::wstring::npos);
  EXPECT_TRUE(body.ends_with(L"进行区别。"));
}

TEST(HelpBodyTextTest, EveryParagraphStartsWithFourSpaces) {
  const std::wstring body = HelpBodyText(L"Prog");
  std::size_t start = 0;
  int paragraphs = 0;
  // The last paragraph has no CR: find gives npos, min brings it down to size(), and start becomes
  // size() + 1, which ends the loop.
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find(L'\r', start), body.size());
    const std::wstring paragraph = body.substr(start, end - start);
    if (!paragraph.empty()) {
      EXPECT_TRUE(paragraph.starts_with(L"    ") && paragraph[4] != L' ') << paragraphs;
      ++paragraphs;
    }
    start = end + 1;
  }
  EXPECT_EQ(paragraphs, 12);
}

}  // namespace
}  // namespace veridune::ui
