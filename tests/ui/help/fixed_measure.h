// A HelpTextMetrics with sizes that are easy to reason about: every character is one em wide (an
// ASCII one half an em) and a line is a fixed height; both scale with the point size. The
// picture's initial face is wider and taller than the named faces, so a measure taken in the
// wrong face shows.
#pragma once

#include <string_view>

#include "ui/help/help_layout.h"

namespace veridune::ui {

class FixedMeasure : public HelpTextMetrics {
 public:
  // twips per point of an em (named faces), and of a line height
  explicit FixedMeasure(double em_per_point = 20, double height_per_point = 25)
      : em_per_point_(em_per_point), height_per_point_(height_per_point) {}

  double Width(const HelpFont& font, std::wstring_view text) override {
    double ems = 0;
    for (wchar_t c : text) ems += c < 0x80 ? 0.5 : 1.0;
    return ems * font.points * EmPerPoint(font);
  }
  double Height(const HelpFont& font, std::wstring_view) override {
    return font.points * (font.face.empty() ? height_per_point_ + 1 : height_per_point_);
  }

 private:
  double EmPerPoint(const HelpFont& font) const {
    return font.face.empty() ? em_per_point_ + 2 : em_per_point_;
  }
  double em_per_point_;
  double height_per_point_;
};

}  // namespace veridune::ui
