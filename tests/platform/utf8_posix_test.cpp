// Linux names are bytes: which of them are text, what they read as, and what is shown for the
// rest, checked against Python's own UTF-8 decoder byte sequence by byte sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/native_string.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

// The sequences at the edges of UTF-8.
// clang-format off
const std::vector<std::string> kBoundaries = {
    std::string("\x00", 1),        // NUL, the smallest
    "\x7F",                        // the largest single byte
    "\x80", "\xBF",                // continuation bytes alone
    "\xC0\x80", "\xC1\xBF",        // overlong two-byte forms
    "\xC2\x80", "\xDF\xBF",        // the first and last two-byte characters
    "\xC2", "\xC2\x41", "\xC2\xC0",  // cut off, or followed by no continuation
    "\xE0\x80\x80", "\xE0\x9F\xBF",  // overlong three-byte forms
    "\xE0\xA0\x80",                // U+0800
    "\xE0\xA0", "\xE1\x80",        // cut off
    "\xED\x9F\xBF",                // U+D7FF, just before the surrogates
    "\xED\xA0\x80", "\xED\xBF\xBF",  // surrogates
    "\xEE\x80\x80", "\xEF\xBF\xBF",  // U+E000 and U+FFFF
    "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",  // overlong four-byte forms
    "\xF0\x90\x80\x80",            // U+10000
    "\xF4\x8F\xBF\xBF",            // U+10FFFF, the largest
    "\xF4\x90\x80\x80",            // past it
    "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF",  // leads of no character
    "\xF0\x90\x80", "\xF0\x90", "\xF4",       // cut off
    "\xF0\x90\x80\x41", "\xF0\x90\x41\x80",  // broken inside
    "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",  // the old five- and six-byte forms
    "\xFE", "\xFF", "\xEF\xBB\xBF",  // never in UTF-8; a byte order mark, which is text
    "a\xC3\xA9z\xE4\xB8\x8B\xF0\x9F\x98\x80",  // text of every length together
    "\xC3\xA9\xC3", "\x80\xC3\xA9",  // good and bad side by side
};
// clang-format on

// Every lead byte before the second bytes where the rules change, and then each of the tails.
std::vector<std::string> Generated() {
  std::vector<std::string> cases;
  const std::vector<std::string> tails = {"",         "\x80",     "\xBF",     "\x80\x80",
                                          "\xBF\xBF", "\x80\x41", "\xC0\x80", "\x80\x80\x80"};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (const int second : {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
      for (const std::string& tail : tails) {
        cases.push_back("a" + std::string{static_cast<char>(lead), static_cast<char>(second)} +
                        tail);
      }
    }
  }
  return cases;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[static_cast<unsigned char>(byte) & 15];
  }
  return hex;
}

// For each case: whether Python decodes it strictly, the characters it reads (hex code points,
// or "-"), and the UTF-8 of the text with each byte that is no part of a character turned into
// U+FFFD (surrogateescape escapes exactly those bytes, one each).
const char kOracle[] = R"(import sys
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    try:
        points = ' '.join('%x' % ord(c) for c in data.decode('utf-8', 'strict')) or '-'
        valid = 1
    except UnicodeDecodeError:
        valid, points = 0, '-'
    shown = ''.join('\ufffd' if 0xdc80 <= ord(c) <= 0xdcff else c
                    for c in data.decode('utf-8', 'surrogateescape'))
    print(valid, points, shown.encode('utf-8').hex())
)";

struct OracleAnswer {
  bool valid = false;
  std::string points;
  std::string shown_hex;
};

// Runs Python over the cases; empty when there is no Python.
std::vector<OracleAnswer> AskPython(const std::vector<std::string>& cases) {
  testing::TempFolder folder;
  const std::string script = folder.Path("oracle.py");
  const std::string input = folder.Path("cases.txt");
  std::ofstream(script) << kOracle;
  {
    std::ofstream lines(input);
    for (const std::string& bytes : cases) lines << Hex(bytes) << '\n';
  }
  std::vector<OracleAnswer> answers;
  // Debian's own first: a version manager's shim costs a second to start.
  const std::string python3 = std::ifstream("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::FILE* python = popen((python3 + " '" + script + "' '" + input + "' 2>&1").c_str(), "r");
  if (python == nullptr) return answers;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, python)) > 0;)
    output.append(buffer, n);
  if (pclose(python) != 0) return {};
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    OracleAnswer answer;
    fields >> answer.valid;
    if (answer.valid) {
      // The code points run up to the last field.
      std::vector<std::string> words;
      for (std::string word; fields >> word;) words.push_back(word);
      answer.shown_hex = words.back();
      words.pop_back();
      for (const std::string& word : words)
        answer.points += (answer.points.empty() ? "" : " ") + word;
    } else {
      fields >> answer.points >> answer.shown_hex;
    }
    answers.push_back(answer);
  }
  return answers;
}

// What our functions make of the bytes, in the oracle's form.
OracleAnswer Ours(const std::string& bytes) {
  OracleAnswer ours;
  ours.valid = IsExactUtf8(bytes);
  ours.points = "-";
  if (ours.valid) {
    std::ostringstream points;
    char32_t character = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      if (!NextCharacter(bytes, &at, &character)) return {false, "no character", ""};
      if (points.tellp() > 0) points << ' ';
      points << std::hex << static_cast<std::uint32_t>(character);
    }
    ours.points = points.str();
  }
  ours.shown_hex = Hex(ToUtf8(bytes));
  return ours;
}

TEST(Utf8PosixTest, TextChecksAgreeWithPythonsDecoderOnEveryBoundary) {
  std::vector<std::string> cases = kBoundaries;
  for (const std::string& generated : Generated()) cases.push_back(generated);
  const std::vector<OracleAnswer> python = AskPython(cases);
  if (python.empty()) GTEST_SKIP() << "no python3 to compare with";
  ASSERT_EQ(python.size(), cases.size());
  int valid = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(Hex(cases[i]));
    const OracleAnswer ours = Ours(cases[i]);
    EXPECT_EQ(ours.valid, python[i].valid);
    EXPECT_EQ(ours.points, python[i].points);
    EXPECT_EQ(ours.shown_hex, python[i].shown_hex);
    valid += python[i].valid;
  }
  // Both kinds are well represented.
  EXPECT_GT(valid, 100);
  EXPECT_GT(static_cast<int>(cases.size()) - valid, 1000);
}

}  // namespace
}  // namespace veridune
