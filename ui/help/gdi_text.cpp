/*
 * Measures help texts with GDI and converts the results from pixels to twips. Width and Height
 * both go through Extent, which selects the font first, so each call leaves its font selected in
 * the device context. Fonts are made on first use and kept until the object goes, and the device
 * context must outlive it.
 */
#include "ui/help/gdi_text.h"

#include <cmath>
#include <cwchar>

#include "ui/twips.h"

namespace veridune::ui {

GdiHelpTextMetrics::GdiHelpTextMetrics(HDC dc, std::wstring initial_face, int dpi)
    : dc_(dc),
      initial_face_(std::move(initial_face)),
      dpi_(dpi),
      original_font_(GetCurrentObject(dc, OBJ_FONT)) {}

GdiHelpTextMetrics::~GdiHelpTextMetrics() {
  // The original font goes back first, because a font should not be deleted while it is selected
  // into a device context.
  SelectObject(dc_, original_font_);
  for (auto& [spec, font] : fonts_) DeleteObject(font);
}

void GdiHelpTextMetrics::Select(const HelpFont& font) {
  HFONT handle = nullptr;
  for (auto& [spec, made] : fonts_) {
    if (spec == font) handle = made;
  }
  if (handle == nullptr) {
    LOGFONTW lf{};
    // A negative height asks for the character height without the internal leading. 9 points at 96
    // dpi gives 9 * 96 / 72 = 12, so -12.
    lf.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi_ / 72.0));
    lf.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::wstring& face = font.face.empty() ? initial_face_ : font.face;
    // Copies at most 31 characters; the zeroed structure supplies the terminator when a longer
    // name is cut.
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    handle = CreateFontIndirectW(&lf);
    // The stock font is not kept in fonts_, so the destructor does not delete it, and the next
    // call tries to make the font again.
    if (handle == nullptr)
      handle = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    else
      fonts_.emplace_back(font, handle);
  }
  SelectObject(dc_, handle);
}

SIZE GdiHelpTextMetrics::Extent(const HelpFont& font, std::wstring_view text) {
  Select(font);
  SIZE size{};
  GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size);
  return size;
}

double GdiHelpTextMetrics::Width(const HelpFont& font, std::wstring_view text) {
  return PixelsToTwips(Extent(font, text).cx, dpi_);
}

double GdiHelpTextMetrics::Height(const HelpFont& font, std::wstring_view text) {
  return PixelsToTwips(Extent(font, text).cy, dpi_);
}

std::wstring FaceOf(HFONT font) {
  if (font == nullptr) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTW lf{};
  if (GetObjectW(font, sizeof lf, &lf) == 0) return L"";
  return lf.lfFaceName;
}

}  // namespace veridune::ui
