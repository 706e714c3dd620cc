/*
 * Holds a page's controls in a plain child window and hands their notifications up to the
 * top-level window, so that the handling stays in one place.
 */
#include "ui/win32/page_window.h"

namespace veridune::ui {
namespace {

constexpr wchar_t kPageClass[] = L"VeridunePage";

}  // namespace

bool PageWindow::Create(HWND window, int id, const RECT& place, bool visible) {
  WNDCLASSEXW page = {};
  page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  page.lpszClassName = kPageClass;
  if (!RegisterWindowClass(page)) return false;
  return CreateWindowOfClass(
             WS_EX_CONTROLPARENT, kPageClass, L"",
             WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), place.left,
             place.top, place.right - place.left, place.bottom - place.top, window, id) != nullptr;
}

LRESULT PageWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The answer has to go back as well: for the WM_CTLCOLOR messages it is the brush the
      // control is painted with.
      return SendMessageW(GetAncestor(hwnd_, GA_ROOT), message, wparam, lparam);
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace veridune::ui
