/*
 * Starts a modal dialog that has no controls of its own and gives its procedure the means to build
 * it. The procedure is meant to size the box with PlaceOverOwner and fill it with AddBoxControl
 * when WM_INITDIALOG comes, so the size in the template is only provisional.
 */
#include "ui/win32/modal_box.h"

#include <algorithm>
#include <cstring>

#include "ui/twips.h"

namespace veridune::ui {

INT_PTR RunModalBox(HWND owner, DLGPROC procedure, LPARAM param) {
  static_assert(sizeof(DLGTEMPLATE) == 18, "a dialog template's header is 18 bytes");
  // Windows wants the template on a 4-byte boundary. The header fills words 0 to 8, and the zeros
  // in words 9 to 11 are the three fields that follow it.
  alignas(4) WORD words[16] = {};
  DLGTEMPLATE header = {};
  header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  header.cx = 100;
  header.cy = 50;
  std::memcpy(words, &header, sizeof header);  // then no menu, the dialog class, no title
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(words),
                                 owner, procedure, param);
}

void PlaceOverOwner(HWND box, int width, int height) {
  const HWND owner = GetWindow(box, GW_OWNER);
  RECT frame = {0, 0, width, height};
  // The box's actual styles decide how much caption and border is added around the client area.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
  const int outer_width = frame.right - frame.left, outer_height = frame.bottom - frame.top;
  RECT over = {};
  GetWindowRect(owner, &over);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  int x = (over.left + over.right - outer_width) / 2;
  int y = (over.top + over.bottom - outer_height) / 2;
  // The left and top limits are applied last, so a box larger than the work area keeps its
  // caption's start in view. With a work area from 0 to 800 and a box 300 wide, x = 650 becomes
  // 500.
  x = std::max<int>(work.left, std::min<int>(x, work.right - outer_width));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - outer_height));
  SetWindowPos(box, nullptr, x, y, outer_width, outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND AddBoxControl(HWND box, HFONT font, int dpi, const wchar_t* window_class, const wchar_t* text,
                   DWORD style, int id, const layout::Place& place) {
  const auto pixels = [dpi](double twips) { return TwipsToPixels(twips, dpi); };
  const HWND control =
      CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, pixels(place.left),
                      pixels(place.top), pixels(place.width), pixels(place.height), box,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

}  // namespace veridune::ui
