// The window's font: 宋体 at 9 points where the system has it, else the system's message font.
#pragma once

#include <windows.h>

namespace veridune::ui {

class WindowFont {
 public:
  // Chooses the font for the screen's DPI.
  WindowFont();
  ~WindowFont();
  WindowFont(const WindowFont&) = delete;
  WindowFont& operator=(const WindowFont&) = delete;

  HFONT font() const { return font_; }
  int dpi() const { return dpi_; }
  // The width of one line of text in the font, in pixels.
  int LineWidthPixels(const wchar_t* line, int length) const;

 private:
  int dpi_ = 96;
  HFONT font_ = nullptr;
  bool own_font_ = false;
  HDC measure_dc_ = nullptr;  // a screen-compatible context holding font_
  HGDIOBJ measure_old_font_ = nullptr;
};

}  // namespace veridune::ui
