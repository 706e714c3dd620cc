/*
 * Works out where the banner, title, version line, body and footer of the help page go, without
 * drawing. LayOutHelp first measures one character in the initial font to get the margin and line
 * height on which the spacing rests. It then places the parts from top to bottom: LayOutBody wraps
 * the body, and its last line fixes where the footer starts.
 */
#include "ui/help/help_layout.h"

#include <utility>

#include "ui/help/help_text.h"

namespace veridune::ui {

bool IsLineEndMark(wchar_t c) {
  return std::wstring_view(L"，。！：》？；").find(c) != std::wstring_view::npos;
}

BodyLayout LayOutBody(std::wstring_view text, const HelpFont& font, const BodyFrame& frame,
                      HelpTextMetrics& measure) {
  BodyLayout out;
  out.height = frame.height;
  double x = frame.margin;
  double y = frame.top;
  std::wstring line;
  auto end_line = [&] {
    out.lines.push_back({y, std::exchange(line, {})});
    y += frame.pitch;
    x = frame.margin;
    // The height only grows here. The test uses the top of the line about to start, so that line
    // has five line heights from its top down.
    if (y + 5 * frame.line_height > out.height) out.height = y + 5 * frame.line_height;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // Only a return ends a line; a line feed would be placed like a printed character.
    if (c == L'\r') {
      end_line();
      continue;
    }
    const std::wstring glyph(1, c);
    out.glyphs.push_back({glyph, x, y, font, kHelpBlack});
    line += c;
    x += 1.1 * measure.Width(font, glyph);
    // A full line followed by a return is ended by the return alone, so a paragraph that just
    // fills its last line is not followed by a stray empty line.
    const bool has_next = i + 1 < text.size();
    // The test comes after the character is placed, so a line may run past the margin. With width
    // 1000, margin 100 and characters 100 wide, x reaches 870 after seven and 980 after eight; 980
    // is over 900, so the ninth starts a new line.
    if (x > frame.width - frame.margin && has_next && text[i + 1] != L'\r' &&
        !IsLineEndMark(text[i + 1])) {
      end_line();
    }
  }
  // The last line is added even when empty, so lines has at least one entry, which the footer's
  // position depends on.
  out.lines.push_back({y, std::move(line)});
  return out;
}

HelpDrawing LayOutHelp(double width, double height, std::wstring_view title,
                       HelpTextMetrics& measure) {
  HelpDrawing out;
  const std::wstring title_text(title);
  const HelpFont initial{L"", 9, false};
  out.margin = 1.1 * measure.Width(initial, L"字");
  out.line_height = measure.Height(initial, L"字");
  const double m = out.margin;
  const double g = out.line_height;
  const double h = 1.5 * g;

  const HelpFont title_font{kHeitiFace, 22, false};
  const double w = measure.Width(title_font, title_text);
  const double c = measure.Height(title_font, title_text);
  // The box is 4 * c wider than the title, 2 * c on each side, and so is centred like it.
  out.banner.x1 = (width - w) / 2 - 2 * c;
  out.banner.y1 = m - c / 2;
  out.banner.x2 = out.banner.x1 + w + 4 * c;
  out.banner.y2 = 3 * c;
  out.texts.push_back({title_text, (width - w) / 2, m, title_font, kHelpGreen});

  const HelpFont version_font{kHeitiFace, 16, false};
  const double v = measure.Width(version_font, kHelpVersionLine);
  out.texts.push_back(
      {std::wstring(kHelpVersionLine), (width - v) / 2, m + 1.5 * c, version_font, kHelpGreen});
  // Only the height is wanted here, in the version line's font; it sets the gap above the body.
  const double f = measure.Height(version_font, title_text);

  const HelpFont body_font{kSongtiFace, 9, false};
  const BodyFrame frame{width, m, m + 1.5 * c + 2.5 * f, h, g, height};
  BodyLayout body = LayOutBody(HelpBodyText(title_text), body_font, frame, measure);
  for (PlacedText& glyph : body.glyphs) out.texts.push_back(std::move(glyph));
  out.height_after_body = body.height;

  const HelpFont footer_font{kSongtiFace, 9, true};
  const double y0 = body.lines.back().top + 2 * g;
  const std::wstring footer[] = {title_text, std::wstring(kHelpContactLine),
                                 std::wstring(kHelpDateLine)};
  for (int k = 0; k < 3; ++k) {
    const double left = width - m - measure.Width(footer_font, footer[k]);
    // Each footer line ends at the right margin, so its left edge depends on its own width.
    out.texts.push_back({footer[k], left, y0 + k * h, footer_font, kHelpBlack});
  }
  // The footer's tops are 1.5 line heights apart, so the third is at y0 + 3 * g and 2 * g remain
  // from there to the bottom. This height replaces the body's and may be less than the starting
  // one.
  out.height = y0 + 5 * g;
  out.body_lines = std::move(body.lines);
  return out;
}

}  // namespace veridune::ui
