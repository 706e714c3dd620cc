/*
 * Draws text and a bar into an off-screen bitmap and copies it to the window at each WM_PAINT.
 * Create makes the bitmap the size of the client area and has to succeed before Show or Draw is
 * used. Draw begins from a cleared picture each time and only marks the window for repainting.
 */
#include "ui/win32/progress_strip.h"

#include <algorithm>
#include <cmath>

namespace veridune::ui {
namespace {

constexpr wchar_t kClass[] = L"VeridunePicJD";
constexpr COLORREF kBoxColour = RGB(255, 255, 0);  // &HFFFF

}  // namespace

ProgressStrip::~ProgressStrip() {
  if (image_dc_) {
    // A bitmap cannot be deleted while it is selected into a context, so the original one goes
    // back first.
    SelectObject(image_dc_, original_bitmap_);
    DeleteDC(image_dc_);
  }
  if (image_) DeleteObject(image_);
}

bool ProgressStrip::Create(HWND parent, int id, RECT place, HFONT font) {
  WNDCLASSEXW strip = {};
  strip.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  strip.lpszClassName = kClass;
  if (!RegisterWindowClass(strip)) return false;
  // Borrowed from the caller: the destructor does not delete it.
  font_ = font;
  if (!CreateWindowOfClass(0, kClass, L"", WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS, place.left,
                           place.top, place.right - place.left, place.bottom - place.top, parent,
                           id)) {
    return false;
  }
  RECT client;
  GetClientRect(hwnd_, &client);
  width_ = client.right;
  height_ = client.bottom;
  const HDC screen = GetDC(hwnd_);
  image_dc_ = CreateCompatibleDC(screen);
  // Made from the window's context, because a new memory context would give a monochrome bitmap.
  // The size is at least 1 by 1, even if the client area is empty.
  image_ = CreateCompatibleBitmap(screen, std::max(width_, 1), std::max(height_, 1));
  ReleaseDC(hwnd_, screen);
  if (!image_dc_ || !image_) return false;
  original_bitmap_ = SelectObject(image_dc_, image_);
  Clear();
  return true;
}

void ProgressStrip::Clear() {
  RECT all = {0, 0, width_, height_};
  FillRect(image_dc_, &all, GetSysColorBrush(COLOR_WINDOW));
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void ProgressStrip::Show(bool visible) {
  if (visible) {
    Clear();
    SetWindowTextW(hwnd_, L"");
  }
  // SW_SHOWNA shows the strip without activating it.
  ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
}

void ProgressStrip::Draw(const std::wstring& text, double fraction) {
  Clear();
  const HGDIOBJ old_font = SelectObject(image_dc_, font_);
  SIZE extent = {};
  GetTextExtentPoint32W(image_dc_, text.c_str(), static_cast<int>(text.size()), &extent);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  // Centred on the outer width and the inner height, as the strip's own measures are taken.
  const int x = (outer.right - outer.left - extent.cx) / 2;
  const int y = (height_ - extent.cy) / 2;
  SetBkMode(image_dc_, TRANSPARENT);
  SetTextColor(image_dc_, RGB(0, 0, 0));
  TextOutW(image_dc_, x, y, text.c_str(), static_cast<int>(text.size()));
  SelectObject(image_dc_, old_font);

  // A fraction outside 0 to 1 is clamped. With a width of 400, 0.25 gives 100 pixels and 1.2 gives
  // 400.
  const int box = static_cast<int>(std::lround(width_ * std::clamp(fraction, 0.0, 1.0)));
  const HBRUSH brush = CreateSolidBrush(kBoxColour);
  const HGDIOBJ old_brush = SelectObject(image_dc_, brush);
  // Comes after the text, so that letters under the bar are inverted together with their
  // background and stay distinct from it. The outer height includes the border; what exceeds the
  // bitmap is clipped.
  PatBlt(image_dc_, 0, 0, box, outer.bottom - outer.top, PATINVERT);
  SelectObject(image_dc_, old_brush);
  DeleteObject(brush);
  SetWindowTextW(hwnd_, text.c_str());
  InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT ProgressStrip::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // The picture covers the whole client area, so erasing first would only cause flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(hwnd_, &paint);
      if (image_dc_) BitBlt(dc, 0, 0, width_, height_, image_dc_, 0, 0, SRCCOPY);
      EndPaint(hwnd_, &paint);
      return 0;
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace veridune::ui
