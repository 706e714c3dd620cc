/*
 * Chooses the window's font and measures lines of text in it. The constructor tries the preferred
 * face, then the message font, then a stock font, and selects the result into a memory context
 * that LineWidthPixels uses until the destructor.
 */
#include "ui/win32/window_font.h"

#include <cwchar>

namespace veridune::ui {
namespace {

// Needed because CreateFontIndirectW silently substitutes another face for a missing one. The
// callback runs only on a match, and its 0 ends the search at the first.
bool HasFace(HDC dc, const wchar_t* face) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

WindowFont::WindowFont() {
  const HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  if (dpi_ <= 0) dpi_ = 96;
  // The same face may be listed under its Chinese or its English name.
  const wchar_t* face = HasFace(screen, L"宋体")     ? L"宋体"
                        : HasFace(screen, L"SimSun") ? L"SimSun"
                                                     : nullptr;
  ReleaseDC(nullptr, screen);
  if (face) {
    LOGFONTW font = {};
    // A negative height means the characters' own height, without internal leading: 9 points at 96
    // DPI give -12.
    font.lfHeight = -MulDiv(9, dpi_, 72);
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&font);
  }
  if (!font_) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
  }
  // Noted before the stock font is taken, which is not ours to delete.
  own_font_ = font_ != nullptr;
  if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Texts are measured often (every entry of a file's details): one context, kept.
  measure_dc_ = CreateCompatibleDC(nullptr);
  measure_old_font_ = SelectObject(measure_dc_, font_);
}

WindowFont::~WindowFont() {
  if (measure_dc_) {
    SelectObject(measure_dc_, measure_old_font_);
    DeleteDC(measure_dc_);
  }
  if (own_font_ && font_) DeleteObject(font_);
}

int WindowFont::LineWidthPixels(const wchar_t* line, int length) const {
  SIZE size = {};
  GetTextExtentPoint32W(measure_dc_, line, length, &size);
  return size.cx;
}

}  // namespace veridune::ui
