#include "ui/details_text.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace veridune::ui {
namespace {

// Every character 100 twips wide, so that widths can be worked out by counting.
class CountingMeasurer : public LineWidthMeasurer {
 public:
  double LineWidthTwips(const std::wstring& line) const override {
    return 100.0 * static_cast<double>(line.size());
  }
};

TEST(DetailsTextTest, ShowsNameSizeCountAndOffsets) {
  const OffsetsList offsets = BuildOffsetsList({0, 4096}, CountingMeasurer(), 6615);
  EXPECT_EQ(DetailsText(L"setup.exe", FormatSize(1234567, L","), offsets),
            L"文件:setup.exe  大小:1,234,567 B\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
}

TEST(OffsetsListTest, WritesOffsetsZeroBasedWithCapitalHex) {
  const OffsetsList offsets = BuildOffsetsList({2748, 65536}, CountingMeasurer(), 1e9);
  EXPECT_EQ(offsets.count, 2);
  EXPECT_EQ(offsets.text, L"个可执行的文件头。偏移:2748(ABC), 65536(10000), ");
}

TEST(OffsetsListTest, BreaksBeforeAnEntryThatWouldNotFitWithRoomForTheCount) {
  // The prefix is 12 characters; "包括  " adds 4 to every check. At 23 characters the first
  // entry (6) still fits, the next two (12 and 14) each need a line of their own.
  const OffsetsList offsets = BuildOffsetsList({0, 4096, 65536}, CountingMeasurer(), 2300);
  EXPECT_EQ(offsets.count, 3);
  EXPECT_EQ(offsets.text, L"个可执行的文件头。偏移:0(0), \r\n4096(1000), \r\n65536(10000), ");
}

TEST(OffsetsListTest, ManyHeadersFillEachLineBeforeBreaking) {
  std::vector<std::uint64_t> header_offsets;
  for (int i = 0; i < 40; ++i) header_offsets.push_back(i * 4096);
  const double width = 6615;
  const OffsetsList offsets = BuildOffsetsList(header_offsets, CountingMeasurer(), width);
  EXPECT_EQ(offsets.count, 40);

  std::vector<std::wstring> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = offsets.text.find(L"\r\n", start);
    lines.push_back(offsets.text.substr(start, end - start));
    if (end == std::wstring::npos) break;
    start = end + 2;
  }
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // "包括" and a two-digit count stand before the first line: 4 characters, as reserved.
    EXPECT_LE(100.0 * (lines[i].size() + 4), width) << "line " << i;
    if (i + 1 < lines.size()) {
      EXPECT_TRUE(iswdigit(lines[i + 1][0])) << "a break stands before an entry";
      const std::size_t next_entry = lines[i + 1].find(L", ") + 2;
      EXPECT_GT(100.0 * (lines[i].size() + next_entry + 4), width)
          << "line " << i << " broke early";
    }
  }
}

// Chinese characters twice as wide as the rest, and a count of every measurement.
class WideCjkMeasurer : public LineWidthMeasurer {
 public:
  double LineWidthTwips(const std::wstring& line) const override {
    ++measurements;
    double width = 0;
    for (const wchar_t c : line) width += c >= 0x2E80 ? 180 : 90;
    return width;
  }
  mutable std::int64_t measurements = 0;
};

// The offsets list as its rule states it: before each entry, the whole text so far with the
// entry and "包括  " measured line by line.
std::wstring ReferenceOffsetsList(const std::vector<std::uint64_t>& offsets,
                                  const LineWidthMeasurer& measurer, double width) {
  std::wstring text = L"个可执行的文件头。偏移:";
  for (const std::uint64_t offset : offsets) {
    wchar_t hex[32];
    swprintf(hex, 32, L"%llX", static_cast<unsigned long long>(offset));
    const std::wstring entry = std::to_wstring(offset) + L"(" + hex + L"), ";
    if (TextWidthTwips(measurer, text + entry + L"包括  ") > width) text += L"\r\n";
    text += entry;
  }
  return text;
}

TEST(OffsetsListTest, EqualsTheRuleMeasuredWholeAtEveryWidth) {
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t i = 0; i < 300; ++i) offsets.push_back(i * i * 977);
  // Wide enough for everything, the real list, narrow, and narrower than a lone entry (then
  // every line overflows and every later entry breaks too).
  for (const double width : {1e9, 6615.0, 2300.0, 1500.0, 400.0}) {
    const WideCjkMeasurer measurer;
    const OffsetsList list = BuildOffsetsList(offsets, measurer, width);
    EXPECT_EQ(list.count, 300);
    EXPECT_EQ(list.text, ReferenceOffsetsList(offsets, measurer, width)) << "width " << width;
  }
}

TEST(OffsetsListTest, MeasuresAFixedNumberOfTimesPerEntry) {
  std::vector<std::uint64_t> header_offsets;
  for (int i = 0; i < 20000; ++i) header_offsets.push_back(i * 68);
  for (const double width : {6615.0, 400.0}) {
    const WideCjkMeasurer measurer;
    const OffsetsList list = BuildOffsetsList(header_offsets, measurer, width);
    EXPECT_EQ(list.count, 20000);
    EXPECT_LE(measurer.measurements, 2 * 20000) << "width " << width;
  }
}

TEST(TextWidthTest, IsTheWidthOfTheWidestLine) {
  EXPECT_EQ(TextWidthTwips(CountingMeasurer(), L"ab\r\nabcd\r\nabc"), 400);
  EXPECT_EQ(TextWidthTwips(CountingMeasurer(), L""), 0);
}

struct SizeCase {
  std::uint64_t bytes;
  std::wstring separator;
  std::wstring shown;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << std::to_string(c.bytes); }

class FormatSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSizeTest, GroupsDigitsInThrees) {
  EXPECT_EQ(FormatSize(GetParam().bytes, GetParam().separator), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatSizeTest,
                         ::testing::Values(SizeCase{0, L",", L"0 B"}, SizeCase{999, L",", L"999 B"},
                                           SizeCase{1000, L",", L"1,000 B"},
                                           SizeCase{1234567, L",", L"1,234,567 B"},
                                           SizeCase{4294967296, L".", L"4.294.967.296 B"},
                                           SizeCase{100000, L"\u00A0", L"100\u00A0000 B"}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::to_string(info.param.bytes);
                         });

}  // namespace
}  // namespace veridune::ui
