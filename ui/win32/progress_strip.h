// The progress strip: a picture that keeps what is drawn on it and draws its box in XOR.
#pragma once

#include <windows.h>

#include <string>

#include "ui/win32/base_window.h"

namespace veridune::ui {

class ProgressStrip : public BaseWindow<ProgressStrip> {
 public:
  ProgressStrip() = default;
  ~ProgressStrip();

  // Creates the strip hidden, with a single-line border, inside parent.
  bool Create(HWND parent, int id, RECT place, HFONT font);
  // Shows the strip cleared to the window-background colour, or hides it.
  void Show(bool visible);
  // Clears it, prints text centred in black without a background, and inverts the first
  // fraction of it with a filled box in XOR with yellow (white turns blue, black yellow). The
  // text is also the window's text, for automation.
  void Draw(const std::wstring& text, double fraction);

 private:
  friend class BaseWindow<ProgressStrip>;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void Clear();

  HFONT font_ = nullptr;
  HDC image_dc_ = nullptr;
  HBITMAP image_ = nullptr;
  HGDIOBJ original_bitmap_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace veridune::ui
