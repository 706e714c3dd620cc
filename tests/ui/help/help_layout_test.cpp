/*
 * Checks the help page's layout with text measures simple enough to work every expected position
 * out by hand. LayOutBody runs with characters 100 twips wide, to pin down where lines break,
 * where each glyph lands and how far the picture grows. LayOutHelp runs with FixedMeasure, first
 * for the exact banner, title and version places, then over several character widths for
 * properties that must hold wherever the breaks fall. Those properties cover lost text, marks at
 * line starts, line spacing and the footer.
 */
#include "ui/help/help_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/help/fixed_measure.h"
#include "ui/help/help_text.h"

namespace veridune::ui {
namespace {

// Every character 100 twips wide: it advances x by 110, so a line from x = 100 passes
// 1000 - 100 after its 8th character.
class HundredMeasure : public HelpTextMetrics {
 public:
  // Ignores the font, so the tests below can pass an empty HelpFont when only the breaks matter.
  double Width(const HelpFont&, std::wstring_view text) override { return 100.0 * text.size(); }
  double Height(const HelpFont&, std::wstring_view) override { return 50; }
};

// Read with the tests below: lines run from x = 100 to the margin at 900, the first line top is
// 400, tops are 75 apart, and 50 is the line height that the picture's growth counts in.
constexpr BodyFrame kNarrowFrame{1000, 100, 400, 75, 50, 200};

std::vector<std::wstring> LineTexts(const std::vector<BodyLine>& lines) {
  std::vector<std::wstring> texts;
  for (const BodyLine& line : lines) texts.push_back(line.text);
  return texts;
}

// The name serves twice, as the suffix of the generated test and as the text printed on failure.
struct BreakCase {
  const char* name;
  std::wstring text;
  std::vector<std::wstring> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BreakCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BodyBreakTest : public ::testing::TestWithParam<BreakCase> {};

// After 7 characters x is 100 + 7 * 110 = 870, still inside 900, so an 8th is placed; then x is
// 980 and the line ends. A line-end mark that follows is still kept on the full line, even though
// it lies beyond the margin.
TEST_P(BodyBreakTest, BreaksLinesOnlyWhereAllowed) {
  HundredMeasure measure;
  const BodyLayout layout = LayOutBody(GetParam().text, {}, kNarrowFrame, measure);
  EXPECT_EQ(LineTexts(layout.lines), GetParam().lines);
}

// Names must be unique and hold only letters, digits and underscores, as they become part of the
// test names. The cases with returns fix one subtle rule: a return right after a full line is used
// up by that break, so only a second return leaves an empty line.
INSTANTIATE_TEST_SUITE_P(
    Texts, BodyBreakTest,
    ::testing::Values(
        BreakCase{"wraps_after_passing_the_margin",
                  L"一二三四五六七八九十",
                  {L"一二三四五六七八", L"九十"}},
        BreakCase{
            "full_line_at_the_end_adds_no_empty_line", L"一二三四五六七八", {L"一二三四五六七八"}},
        BreakCase{
            "comma_stays_on_the_line", L"一二三四五六七八，九", {L"一二三四五六七八，", L"九"}},
        BreakCase{"full_stop_stays", L"一二三四五六七八。九", {L"一二三四五六七八。", L"九"}},
        BreakCase{"exclamation_stays", L"一二三四五六七八！九", {L"一二三四五六七八！", L"九"}},
        BreakCase{"colon_stays", L"一二三四五六七八：九", {L"一二三四五六七八：", L"九"}},
        BreakCase{
            "closing_title_mark_stays", L"一二三四五六七八》九", {L"一二三四五六七八》", L"九"}},
        BreakCase{"question_stays", L"一二三四五六七八？九", {L"一二三四五六七八？", L"九"}},
        BreakCase{"semicolon_stays", L"一二三四五六七八；九", {L"一二三四五六七八；", L"九"}},
        BreakCase{"run_of_marks_stays_whole",
                  L"一二三四五六七八》。！？九",
                  {L"一二三四五六七八》。！？", L"九"}},
        BreakCase{"other_punctuation_may_begin_a_line",
                  L"一二三四五六七八、九“十",
                  {L"一二三四五六七八", L"、九“十"}},
        BreakCase{"opening_title_mark_may_begin_a_line",
                  L"一二三四五六七八《九",
                  {L"一二三四五六七八", L"《九"}},
        BreakCase{"return_ends_the_line", L"一\r二", {L"一", L"二"}},
        BreakCase{"two_returns_leave_an_empty_line", L"一\r\r二", {L"一", L"", L"二"}},
        BreakCase{"full_line_then_return_leaves_no_empty_line",
                  L"一二三四五六七八\r九",
                  {L"一二三四五六七八", L"九"}},
        BreakCase{"full_line_then_two_returns_leaves_one",
                  L"一二三四五六七八\r\r九",
                  {L"一二三四五六七八", L"", L"九"}},
        BreakCase{"spaces_are_characters_too", L"    一二三四五", {L"    一二三四", L"五"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 11 characters give 10 glyphs because the return has none. The 8th sits at 100 + 7 * 110 =
// 870, the 9th wraps to x = 100 at 400 + 75, and the return sends the 10th to 400 + 2 * 75 = 550.
TEST(LayOutBodyTest, PlacesEachCharacterAtTheAdvanceOfThoseBeforeIt) {
  HundredMeasure measure;
  const HelpFont font{L"宋体", 9, false};
  const BodyLayout layout = LayOutBody(L"一二三四五六七八九\r十", font, kNarrowFrame, measure);
  ASSERT_EQ(layout.glyphs.size(), 10u);
  EXPECT_DOUBLE_EQ(layout.glyphs[0].x, 100);
  EXPECT_DOUBLE_EQ(layout.glyphs[1].x, 210);
  EXPECT_DOUBLE_EQ(layout.glyphs[7].x, 870);
  EXPECT_DOUBLE_EQ(layout.glyphs[7].y, 400);
  EXPECT_EQ(layout.glyphs[8].text, L"九");
  EXPECT_DOUBLE_EQ(layout.glyphs[8].x, 100);
  EXPECT_DOUBLE_EQ(layout.glyphs[8].y, 475);
  EXPECT_DOUBLE_EQ(layout.glyphs[9].y, 550);
  EXPECT_EQ(layout.glyphs[9].font, font);
  EXPECT_EQ(layout.glyphs[9].colour, kHelpBlack);
  EXPECT_DOUBLE_EQ(layout.lines.back().top, 550);
}

TEST(LayOutBodyTest, PictureGrowsToKeepFiveLineHeightsBelowEachLineTop) {
  HundredMeasure measure;
  BodyFrame frame = kNarrowFrame;
  // Three lines, tops 400, 475, 550: the last needs 550 + 5 * 50.
  EXPECT_DOUBLE_EQ(LayOutBody(L"一\r二\r三", {}, frame, measure).height, 800);
  // The frame's height is a lower limit: the text needs only 800 here, so the picture stays at
  // 5000 instead of shrinking.
  frame.height = 5000;
  EXPECT_DOUBLE_EQ(LayOutBody(L"一\r二\r三", {}, frame, measure).height, 5000);
  // A single line never ends, so the picture keeps its height even when it is too short.
  frame.height = 10;
  EXPECT_DOUBLE_EQ(LayOutBody(L"一", {}, frame, measure).height, 10);
}

// With FixedMeasure(20, 25) and the title "Veridune" (8 ASCII characters):
//   m = 1.1 * 9 * 22 = 217.8 and g = 9 * 26 = 234 (initial face),
//   w = 4 * 22 * 20 = 1760 and c = 22 * 25 = 550 (黑体 22), v = 4 * 16 * 20 = 1280 and
//   f = 16 * 25 = 400 (黑体 16); the body starts at m + 1.5c + 2.5f = 2042.8.
TEST(LayOutHelpTest, BannerTitleAndVersionAreCentredOnTheBlackBox) {
  FixedMeasure measure;
  // The picture's centre is 6735 / 2 = 3367.5. The box reaches 1980 to each side, which equals w /
  // 2 + 2c = 880 + 1100, and runs from m - c / 2 down to 3c = 1650. The title starts at 3367.5 -
  // 880 and the version at 3367.5 - 640, with its top 1.5c = 825 below the title's.
  const HelpDrawing drawing = LayOutHelp(6735, 2895, L"Veridune", measure);
  EXPECT_DOUBLE_EQ(drawing.margin, 217.8);
  EXPECT_DOUBLE_EQ(drawing.line_height, 234);
  EXPECT_DOUBLE_EQ(drawing.banner.x1, 1387.5);
  EXPECT_DOUBLE_EQ(drawing.banner.y1, 217.8 - 275);
  EXPECT_DOUBLE_EQ(drawing.banner.x2, 5347.5);
  EXPECT_DOUBLE_EQ(drawing.banner.y2, 1650);

  ASSERT_GE(drawing.texts.size(), 2u);
  const PlacedText& title = drawing.texts[0];
  EXPECT_EQ(title.text, L"Veridune");
  EXPECT_DOUBLE_EQ(title.x, 2487.5);
  EXPECT_DOUBLE_EQ(title.y, 217.8);
  EXPECT_EQ(title.font, (HelpFont{L"黑体", 22, false}));
  EXPECT_EQ(title.colour, kHelpGreen);
  const PlacedText& version = drawing.texts[1];
  EXPECT_EQ(version.text, L"Ver:1.00");
  EXPECT_DOUBLE_EQ(version.x, 2727.5);
  EXPECT_DOUBLE_EQ(version.y, 217.8 + 825);
  EXPECT_EQ(version.font, (HelpFont{L"黑体", 16, false}));
  EXPECT_EQ(version.colour, kHelpGreen);

  ASSERT_FALSE(drawing.body_lines.empty());
  EXPECT_DOUBLE_EQ(drawing.body_lines[0].top, 2042.8);
  // Texts come in drawing order: title, version, the body's characters, then the footer. Index 2
  // is therefore the first body character, at the left margin.
  EXPECT_DOUBLE_EQ(drawing.texts[2].x, 217.8);
  EXPECT_EQ(drawing.texts[2].font, (HelpFont{L"宋体", 9, false}));
}

// Gives the first line that matches the text whole, or the number of lines when none does, so
// callers must compare the result with size() before using it as an index.
std::size_t IndexOfLine(const std::vector<BodyLine>& lines, const std::wstring& text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == text) return i;
  }
  return lines.size();
}

// The whole text over a range of character widths, so that the breaks fall in many places; at
// each of these widths at least one mark is kept beyond the right margin.
class HelpTextLayoutTest : public ::testing::TestWithParam<double> {};

TEST_P(HelpTextLayoutTest, NoLineBeginsWithALineEndMarkAndNothingIsLost) {
  FixedMeasure measure(GetParam());
  const HelpDrawing drawing = LayOutHelp(6735, 2895, L"Veridune", measure);
  std::wstring joined;
  for (std::size_t i = 0; i < drawing.body_lines.size(); ++i) {
    const std::wstring& text = drawing.body_lines[i].text;
    // An empty line has no first character, and front() on an empty string is undefined.
    if (!text.empty()) {
      EXPECT_FALSE(IsLineEndMark(text.front())) << "line " << i;
    }
    joined += text;
  }
  std::wstring body = HelpBodyText(L"Veridune");
  // Returns end lines but are not stored in them, so they are taken out before comparing. What
  // remains must match character for character, which catches a character dropped or doubled at a
  // break.
  std::erase(body, L'\r');
  EXPECT_EQ(joined, body);
}

TEST_P(HelpTextLayoutTest, EmptyLineBeforeTheNotesAndNoneBeforeTheRemarks) {
  FixedMeasure measure(GetParam());
  const HelpDrawing drawing = LayOutHelp(6735, 2895, L"Veridune", measure);
  const std::vector<BodyLine>& lines = drawing.body_lines;
  const std::size_t notes = IndexOfLine(lines, L"    注：");
  const std::size_t remarks = IndexOfLine(lines, L"    说明：");
  ASSERT_LT(notes, lines.size());
  ASSERT_LT(remarks, lines.size());
  EXPECT_EQ(lines[notes - 1].text, L"");
  EXPECT_NE(lines[notes - 2].text, L"");
  EXPECT_NE(lines[remarks - 1].text, L"");
  // Empty lines take up the same room as full ones. FixedMeasure gives g = 234 at each of the
  // widths, so the tops are 351 apart; the tolerance absorbs rounding in the subtraction.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i].top - lines[i - 1].top, 1.5 * drawing.line_height, 1e-6);
  }
}

TEST_P(HelpTextLayoutTest, FooterEndsAtTheRightMarginBelowTheLastLine) {
  FixedMeasure measure(GetParam());
  const double width = 6735;
  const HelpDrawing drawing = LayOutHelp(width, 2895, L"Veridune", measure);
  const double g = drawing.line_height;
  const double last_top = drawing.body_lines.back().top;
  ASSERT_GE(drawing.texts.size(), 3u);
  const std::wstring expected[] = {L"Veridune", L"E-mail:help@veridune.example", L"2004.5.10"};
  for (int k = 0; k < 3; ++k) {
    // The footer is the last three texts. Their tops lie 2g, 3.5g and 5g below the last body
    // line's top, which is 468, 819 and 1170 twips for g = 234.
    const PlacedText& line = drawing.texts[drawing.texts.size() - 3 + k];
    EXPECT_EQ(line.text, expected[k]);
    EXPECT_EQ(line.font, (HelpFont{L"宋体", 9, true}));
    EXPECT_EQ(line.colour, kHelpBlack);
    EXPECT_DOUBLE_EQ(line.y, last_top + 2 * g + k * 1.5 * g);
    // Each line is aligned by its own measured width, so the right ends meet at the margin while
    // the left ends differ.
    EXPECT_DOUBLE_EQ(line.x + measure.Width(line.font, line.text), width - drawing.margin);
  }
  EXPECT_DOUBLE_EQ(drawing.height_after_body, std::max(2895.0, last_top + 5 * g));
  // The last footer line starts at 5g and is g high, so a total of 7g leaves one line height free
  // beneath it.
  EXPECT_DOUBLE_EQ(drawing.height, last_top + 7 * g);
}

INSTANTIATE_TEST_SUITE_P(CharacterWidths, HelpTextLayoutTest,
                         ::testing::Values(17.0, 20.0, 23.0, 25.0, 26.0, 31.0));

}  // namespace
}  // namespace veridune::ui
