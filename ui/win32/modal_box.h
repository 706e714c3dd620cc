// What the program's own boxes share: made from an empty dialog template, so that each makes
// its controls itself, in pixels from twips as the window does; placed over the middle of the
// window that owns it, and whole on its screen.
#pragma once

#include <windows.h>

#include "ui/twips.h"
#include "ui/win32/base_window.h"
#include "ui/win32/window_layout.h"

namespace veridune::ui {

// Runs a modal box with a caption and a close box, owned by owner, until its procedure ends
// it; param reaches the procedure with WM_INITDIALOG.
INT_PTR RunModalBox(HWND owner, DLGPROC procedure, LPARAM param);

// Gives box a client area of width by height pixels, over the middle of its owner.
void PlaceOverOwner(HWND box, int width, int height);

// A control of the box, visible, in the box's font, placed in twips at dpi.
HWND AddBoxControl(HWND box, HFONT font, int dpi, const wchar_t* window_class, const wchar_t* text,
                   DWORD style, int id, const layout::Place& place);

// A modal box of RunModalBox, in the window's font at its dpi, answered as a BaseBox.
template <typename Derived>
class ModalBox : public BaseBox<Derived> {
 protected:
  ModalBox(HFONT font, int dpi) : font_(font), dpi_(dpi) {}

  // Shows the box, owned by owner, until Derived ends it.
  void RunModal(HWND owner) {
    RunModalBox(owner, &BaseBox<Derived>::Procedure,
                reinterpret_cast<LPARAM>(static_cast<Derived*>(this)));
  }

  int Pixels(double twips) const { return TwipsToPixels(twips, dpi_); }
  // A control of the box (AddBoxControl).
  HWND Add(const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
           const layout::Place& place) {
    return AddBoxControl(this->box(), font_, dpi_, window_class, text, style, id, place);
  }

 private:
  HFONT font_;
  int dpi_;
};

}  // namespace veridune::ui
