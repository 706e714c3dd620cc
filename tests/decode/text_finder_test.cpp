// What the text finder proposes in small texts: where the text's groups and pairs fall decides,
// counted from the run's start, its first gap or join or its last; gaps and joins between the
// pattern's characters, and their bounds; the forms' own edges, narrow and UTF-16LE.
#include "decode/text_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/decode/text_fixtures.h"

namespace veridune::testing {
namespace {

using decode::EncodedCandidate;
using decode::Method;

struct Proposed {
  std::uint64_t offset;
  Method method;
  int alignment;  // -1 for no key
  bool operator==(const Proposed&) const = default;
};

std::vector<Proposed> Propose(const std::string& text) {
  decode::TextFinder finder;
  finder.Feed(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::vector<EncodedCandidate> candidates;
  finder.Finish(text.size(), &candidates);
  std::vector<Proposed> proposed;
  for (const EncodedCandidate& c : candidates) {
    proposed.push_back(
        {c.offset, c.encoding.method, c.encoding.key.empty() ? -1 : int{c.encoding.key[0]}});
  }
  return proposed;
}

std::string Utf16(const std::string& narrow) {
  std::string wide;
  for (const char c : narrow) wide += {c, '\0'};
  return wide;
}

TEST(TextFinder, ProposesMzWhereItsGroupOrPairFalls) {
  const Method b64 = Method::kBase64;
  const Method hex = Method::kHex;
  const struct {
    std::string text;
    std::vector<Proposed> expected;
  } cases[] = {
      {"TVqQAAMA", {{0, b64, 0}}},
      {"xTVqQAAM", {}},                          // one character before: the T second in its group
      {"wxyzTVqQ", {{4, b64, 0}}},               // a whole group before
      {"=TVqQ", {{1, b64, 0}}},                  // padding ends a run
      {"AE1aAAMA", {{0, b64, 1}}},               // a byte before the M in its group
      {"AAFNWpAA", {{0, b64, 2}}},               // two
      {"AA\r\nFN\nWpAA", {{0, b64, 2}}},         // line breaks between the pattern's characters
      {"TVpNWgAA", {{0, b64, 0}, {0, b64, 2}}},  // "MZMZ": two places in one group
      {"TV", {}},                                // the Z cut short
      {"Content-Transfer-Encoding: base64\r\n\r\nTVqQAAMA", {{37, b64, 0}}},
      {"it\nTVqQAAMA", {{3, b64, 0}}},  // the run's first line break, where the text begins
      {std::string("\x01T\0V\0q\0Q\0", 9), {{1, Method::kBase64Utf16, 0}}},
      {std::string("T\0V\x01q\0Q\0", 8), {}},  // a unit of no text
      {"4d5a9000", {{0, hex, -1}}},
      {"04d5a900", {}},  // the 4 second in its pair
      {"004D5A90", {{2, hex, -1}}},
      {"4d\r\n5a90", {{0, hex, -1}}},
      {"\\x4d\\x5a\\x90", {{0, hex, -1}}},
      {"{0x4d,0x5a}", {{1, hex, -1}}},
      {"0x4D ,\n\t 0X5A ,", {{0, hex, -1}}},
      {"10x4d,0x5a", {}},  // 10x4d is no value
      {"0x4d,0x5a1", {}},  // nor 0x5a1
      {"0x4d 0x5a", {}},   // a list has commas
      {"0x4d,,0x5a", {}},  // one between values
      // Gaps between the pattern's characters: line breaks in any number, blanks beside them.
      {"TV\r\n\r\n\r\nqQ", {{0, b64, 0}}},
      {"T\n  V\n  q\n  Q", {{0, b64, 0}}},
      {"AA\n\tFN \n\tWp", {{0, b64, 2}}},
      {"TV qQAAMA", {}},  // blanks alone join nothing
      {"TV\n" + std::string(63, ' ') + "qQ", {{0, b64, 0}}},
      {"TV\n" + std::string(64, ' ') + "qQ", {}},  // past the most a gap holds
      // String literals joined, and where the text begins in them.
      {"\"TV\" +\n \"qQ\"", {{1, b64, 0}}},
      {"'AE' & '1aAA'", {{1, b64, 1}}},
      {"\"T\" & _\r\n  \"VqQ\"", {{1, b64, 0}}},
      {"\"TV\" ; \"qQ\"", {}},                          // no join
      {"\"TV\" + 'qQ'", {}},                            // nor between different quotes
      {"[\"abc\", \"de\", \"TVqQ\"]", {{15, b64, 0}}},  // the last literal's start
      {"\"TV\"" + std::string(64, ' ') + "\"qQ", {{1, b64, 0}}},
      {"\"TV\"" + std::string(65, ' ') + "\"qQ", {}},  // past the most a join holds
      {"4d5\na9", {{0, hex, -1}}},
      {"4 d5a9", {}},
      {"\\x4d\" +\r\n  \"\\x5a", {{0, hex, -1}}},
      {"0x4d,\n        0x5a", {{0, hex, -1}}},
      // Hex as UTF-16LE.
      {"\xFF\xFE" + Utf16("4d\n 5a"), {{2, hex, -1}}},
      {Utf16("\\x4d\\x5a"), {{0, hex, -1}}},
      {Utf16("0x4d, 0x5a"), {{0, hex, -1}}},
      {Utf16("4d5") + "a\x01", {}},  // a unit of no text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Propose(c.text), c.expected) << c.text;
  }
}

// Bytes given again (the scan reads some twice) and blocks of every size give the same
// candidates as one block; a block past a gap starts over.
TEST(TextFinder, BytesGivenAgainCountOnceAndAGapStartsOver) {
  const std::string text = "xx TVqQAAMA yy 4d5a90 \\x4d\\x5a AE1aAAMA";
  const std::vector<Proposed> whole = Propose(text);
  ASSERT_EQ(whole.size(), 4u);
  for (std::size_t block = 1; block <= text.size(); ++block) {
    decode::TextFinder finder;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::size_t at = 0; at < text.size(); at += block) {
      const std::size_t from = at >= 5 ? at - 5 : 0;
      finder.Feed(from, bytes + from, std::min(text.size(), at + block) - from);
    }
    std::vector<EncodedCandidate> candidates;
    finder.Finish(text.size(), &candidates);
    ASSERT_EQ(candidates.size(), whole.size()) << "block " << block;
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(candidates[i].offset, whole[i].offset);
  }
  // "TVqQ" given as its group's second half: the bytes before it never came.
  decode::TextFinder finder;
  const std::string first = "AATV";
  const std::string second = "TVqQAAMA";
  finder.Feed(0, reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
  finder.Feed(100, reinterpret_cast<const std::uint8_t*>(second.data()), second.size());
  std::vector<EncodedCandidate> candidates;
  finder.Finish(108, &candidates);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].offset, 100u);
}

// Texts made at random of the pieces the forms are made of (pattern characters, digits, blanks,
// line breaks, quotes, join characters, characters of no text), narrow and UTF-16LE: fed in
// blocks of every size, a run is counted by its walk forward unit by unit; fed whole, the walk
// back takes its shortcuts (a run's start found at a blank, a comma, a unit of no text; a
// stretch of items and line breaks counted at once). Both give the same candidates.
TEST(TextFinder, RandomTextsOfTheFormsPiecesGiveTheSameCandidatesInBlocksOfEverySize) {
  const char* const pieces[] = {"T",  "V",  "q",    "Q",    "A",     "N",     "W",      "g", "F",
                                "1",  "a",  "E",    "4",    "d",     "5",     "+",      "b", " ",
                                "\t", "\n", "\r\n", "\"",   "'",     ",",     ";",      "x", "\\",
                                "0x", "=",  "TVqQ", "4d5a", "\\x4d", "\\x5a", "\" + \""};
  std::mt19937 random(20270105);
  std::size_t found = 0;
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const std::size_t length = 20 + random() % 1500;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    TextBytes file = TextOf(text);
    if (random() % 4 == 0) file = Widen(file);
    const std::vector<EncodedCandidate> whole = FindInBlocks(file, file.size() + 1);
    found += whole.size();
    for (const std::size_t block : {1, 3, 64, 700}) {
      const std::vector<EncodedCandidate> blocks = FindInBlocks(file, block, block % 2 ? 7 : 0);
      ASSERT_EQ(blocks.size(), whole.size()) << "block " << block << ": " << text;
      for (std::size_t k = 0; k < whole.size(); ++k) {
        ASSERT_EQ(blocks[k].offset, whole[k].offset) << "block " << block << ": " << text;
        ASSERT_EQ(blocks[k].encoding.key, whole[k].encoding.key) << text;
      }
    }
  }
  EXPECT_GT(found, 1000u);  // the pieces make patterns often enough to count
}

}  // namespace
}  // namespace veridune::testing
