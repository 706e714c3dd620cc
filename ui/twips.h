// Places and sizes of the window are given in twips (1/1440 inch); the screen works in pixels.
#pragma once

#include <cmath>

namespace veridune::ui {

inline constexpr int kTwipsPerInch = 1440;

// Twips to pixels at the given DPI (15 twips to a pixel at 96 DPI), rounded to nearest.
inline int TwipsToPixels(double twips, int dpi) {
  return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

inline double PixelsToTwips(double pixels, int dpi) { return pixels * kTwipsPerInch / dpi; }

}  // namespace veridune::ui
