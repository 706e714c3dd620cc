// The export box of "导出列表": modal, owned by the main window, of a fixed size, in the
// window's font. While it is open the list is saved on a thread of its own
// (ui/list_exporter.h): it shows how many listed files are done of all, "正在导出：3 / 10", and a
// progress bar. "取消", Esc and the close box cancel the export, which then writes nothing;
// the box closes itself once the export has ended. The control IDs are in control_ids.h.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "ui/list_exporter.h"
#include "ui/window_item.h"

namespace veridune::ui {

// Shows the box until the export of items as the file path has ended; how it ended. dpi
// converts its twips to pixels.
ExportOutcome ShowExportBox(HWND owner, HFONT font, int dpi, FileSystem& file_system,
                            const std::vector<WindowItem>& items, const std::wstring& path);

}  // namespace veridune::ui
