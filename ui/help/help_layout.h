// Where every part of the help text goes on its picture. Pure: the sizes of texts come from
// HelpTextMetrics, so the same rules run against GDI in the window and against fixed sizes in
// tests.
// All places and sizes are in twips from the picture's top-left corner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veridune::ui {

struct HelpFont {
  std::wstring face;  // empty: the picture's initial face (the window's font)
  double points = 9;
  bool bold = false;
  bool operator==(const HelpFont&) const = default;
};

inline const wchar_t kHeitiFace[] = L"黑体";
inline const wchar_t kSongtiFace[] = L"宋体";

// Colours as 0x00BBGGRR.
inline constexpr std::uint32_t kHelpBlack = 0x000000;
inline constexpr std::uint32_t kHelpGreen = 0x00FF00;

// How much room a text takes in a font: its advance width and the height of one line.
class HelpTextMetrics {
 public:
  virtual ~HelpTextMetrics() = default;
  virtual double Width(const HelpFont& font, std::wstring_view text) = 0;
  virtual double Height(const HelpFont& font, std::wstring_view text) = 0;
};

// A text printed with its top-left corner at (x, y), without a background.
struct PlacedText {
  std::wstring text;
  double x = 0;
  double y = 0;
  HelpFont font;
  std::uint32_t colour = kHelpBlack;
};

struct BodyLine {
  double top = 0;
  std::wstring text;  // empty for an empty line
};

// Where the body goes: lines start at margin and wrap once they pass width - margin.
struct BodyFrame {
  double width = 0;        // W
  double margin = 0;       // m
  double top = 0;          // the first line's top
  double pitch = 0;        // h, from one line's top to the next
  double line_height = 0;  // g
  double height = 0;       // the picture's height before the body is laid out
};

struct BodyLayout {
  std::vector<PlacedText> glyphs;  // one per printed character
  std::vector<BodyLine> lines;
  double height = 0;  // the picture's height after growing to keep 5 g below each line's top
};

// The seven marks that never begin a line.
bool IsLineEndMark(wchar_t c);

// Lays the text out one character at a time: each advances by 1.1 times its width; a carriage
// return ends the line; once a line has passed width - margin it ends before the next
// character unless that character is a line-end mark (a run of marks stays at the end of the
// line, beyond the margin if need be) or a return (which ends the line itself).
BodyLayout LayOutBody(std::wstring_view text, const HelpFont& font, const BodyFrame& frame,
                      HelpTextMetrics& measure);

struct HelpBox {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // corners, both inside the box
};

// The whole page, in drawing order: the black banner box, then the texts.
struct HelpDrawing {
  double margin = 0;       // m
  double line_height = 0;  // g
  HelpBox banner;
  std::vector<PlacedText> texts;  // title, version, body characters, footer
  std::vector<BodyLine> body_lines;
  double height_after_body = 0;
  double height = 0;  // the picture's final height
};

// Lays out the help page on a picture of the given width and starting height. title is the
// product name shown in the banner, the body and the footer.
HelpDrawing LayOutHelp(double width, double height, std::wstring_view title,
                       HelpTextMetrics& measure);

}  // namespace veridune::ui
