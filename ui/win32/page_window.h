// A page of the window: a container, shown or hidden whole, whose controls' events belong to
// the window.
#pragma once

#include <windows.h>

#include "ui/win32/base_window.h"

namespace veridune::ui {

class PageWindow : public BaseWindow<PageWindow> {
 public:
  PageWindow() = default;

  // Creates the page inside window at place (pixels, in the window's client area).
  bool Create(HWND window, int id, const RECT& place, bool visible);

 private:
  friend class BaseWindow<PageWindow>;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
};

}  // namespace veridune::ui
