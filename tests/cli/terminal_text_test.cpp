// How paths are shown on a terminal: clean ones as they are, any other quoted and escaped so
// that it cannot act on the terminal and can still be read back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "tests/cli/terminal_reader.h"

namespace veridune {
namespace {

struct Shown {
  NativeString path;
  std::string text;
};

std::vector<Shown> Cases() {
  std::vector<Shown> cases = {
      {FromUtf8("downloads/setup.exe"), "downloads/setup.exe"},
      {FromUtf8("下载/安装程序.exe"), "下载/安装程序.exe"},
      {FromUtf8("a\\b \"c\".exe"), "a\\b \"c\".exe"},
      {FromUtf8(""), ""},
      {FromUtf8("evil\x1b]0;pwned\x07\nfake.exe"), R"("evil\x1b]0;pwned\a\nfake.exe")"},
      {FromUtf8("\b\t\v\f\r\x01\x1f\x7f"), R"("\b\t\v\f\r\x01\x1f\x7f")"},
      {FromUtf8("csi\xc2\x9b"
                "2J.exe"),
       R"("csi\u{9b}2J.exe")"},
      // Shown as "photo_exe.jpg" by a terminal that honours the override.
      {FromUtf8("photo_\xe2\x80\xae"
                "gpj.exe"),
       R"("photo_\u{202e}gpj.exe")"},
      {FromUtf8("\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f"), R"("\u{2066}x\u{2069}\u{200f}")"},
      // Inside quotes, \ and " are escaped too, so that every escape reads one way.
      {FromUtf8("dir\\\"x\"\x1b"), R"("dir\\\"x\"\x1b")"},
      // A clean name that begins with a quote is quoted, so no clean name looks quoted.
      {FromUtf8("\"quoted\".exe"), R"("\"quoted\".exe")"},
  };
#ifdef _WIN32
  cases.push_back({L"lone\xD800.exe", R"("lone\u{d800}.exe")"});
  cases.push_back({std::wstring(L"end") + L'\xDC00', R"("end\u{dc00}")"});
  cases.push_back({std::wstring(L"\xDC00\xD800", 2), R"("\u{dc00}\u{d800}")"});
  cases.push_back({L"emoji \xD83D\xDE00.exe", "emoji \xF0\x9F\x98\x80.exe"});
#else
  cases.push_back({"bad\xff\xfe.exe", R"("bad\xff\xfe.exe")"});
  cases.push_back(
      {"csi\x9b"
       "2J.exe",
       R"("csi\x9b2J.exe")"});
  cases.push_back({"cut\xe4\xb8", R"("cut\xe4\xb8")"});
  cases.push_back({"surrogate\xed\xa0\x80", R"("surrogate\xed\xa0\x80")"});
  cases.push_back({"emoji \xF0\x9F\x98\x80.exe", "emoji \xF0\x9F\x98\x80.exe"});
#endif
  return cases;
}

TEST(TerminalTextTest, CleanPathsAreUnchangedOthersQuotedEscapedAndReadBackExactly) {
  for (const Shown& shown : Cases()) {
    const std::string text = cli::TerminalText(shown.path);
    EXPECT_EQ(text, shown.text);
    EXPECT_TRUE(testing::IsInertText(text)) << text;
    EXPECT_EQ(testing::ReadShownPath(text), shown.path) << text;
  }
}

}  // namespace
}  // namespace veridune
