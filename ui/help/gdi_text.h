// The help page's fonts and text measuring through GDI.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/help/help_layout.h"

namespace veridune::ui {

// Measures texts in the fonts they will be drawn in, on one device context, in twips.
class GdiHelpTextMetrics : public HelpTextMetrics {
 public:
  // dc: where the texts will be drawn; initial_face: the face a HelpFont without one stands for.
  GdiHelpTextMetrics(HDC dc, std::wstring initial_face, int dpi);
  ~GdiHelpTextMetrics() override;
  GdiHelpTextMetrics(const GdiHelpTextMetrics&) = delete;
  GdiHelpTextMetrics& operator=(const GdiHelpTextMetrics&) = delete;

  double Width(const HelpFont& font, std::wstring_view text) override;
  double Height(const HelpFont& font, std::wstring_view text) override;

  // Selects the font into the device context; fonts live as long as this object.
  void Select(const HelpFont& font);

 private:
  SIZE Extent(const HelpFont& font, std::wstring_view text);

  HDC dc_;
  std::wstring initial_face_;
  int dpi_;
  HGDIOBJ original_font_;
  std::vector<std::pair<HelpFont, HFONT>> fonts_;
};

// The face name of a font (the system's GUI font when there is none).
std::wstring FaceOf(HFONT font);

}  // namespace veridune::ui
