// What the program's own boxes share: made from an empty dialog template, so that each makes
// its controls itself, in pixels from twips as the window does; placed over the middle of the
// window that owns it, and whole on its screen.
#pragma once

#include <windows.h>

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

}  // namespace veridune::ui
