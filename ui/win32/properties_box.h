// The properties box of a listed file: modal, owned by the main window, of a fixed size, in
// the window's font. While it is open it reads the file on a thread of its own
// (ui/properties_reader.h) and shows how far the hashing has come; "关闭", Esc and the close
// box close it, which stops the reading at its next block. "复制" puts everything it shows,
// every image included, on the clipboard as text. The control IDs are in control_ids.h.
#pragma once

#include <windows.h>

#include "platform/file_system.h"
#include "ui/window_item.h"

namespace veridune::ui {

// Shows the box until it is closed. dpi converts its twips to pixels.
void ShowPropertiesBox(HWND owner, HFONT font, int dpi, FileSystem& file_system,
                       const WindowItem& item);

}  // namespace veridune::ui
