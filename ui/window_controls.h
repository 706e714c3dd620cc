// What the window's rules ask of the real controls. The Win32 window implements it; the tests
// fake it. docs/automation.md lists the controls' IDs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "ui/details_text.h"
#include "ui/list_exporter.h"
#include "ui/window_item.h"

namespace veridune::ui {

enum class Page { kSetup, kResults, kHelp };

// The commands of the results list: its popup menu and the locate and split buttons.
enum class ListCommand { kLocate, kRemove, kSplit, kProperties, kExport };

// Which commands of the results list's popup menu are enabled.
struct ListMenu {
  bool commands = false;     // locate, remove and split
  bool properties = false;   // "属性"
  bool export_list = false;  // "导出列表"
};

class WindowControls : public LineWidthMeasurer {
 public:
  // Shows the window for the first time.
  virtual void ShowWindow() = 0;
  // Hides the page shown so far and shows page.
  virtual void ShowPage(Page page) = 0;

  // The setup page.
  virtual std::wstring LocationText() = 0;              // the location box
  virtual void FocusLocationText(bool select_all) = 0;  // its whole text selected
  virtual int SearchLimitIndex() = 0;                   // the search limit, 0 to 3
  virtual bool MultiExtensionTicked() = 0;              // "搜索多扩展名的文件"
  virtual bool DecodeTicked() = 0;                      // "也查找编码隐藏的程序"

  // The results page.
  virtual void SetStatusText(const std::wstring& text) = 0;       // the status line
  virtual void SetCountText(const std::wstring& text) = 0;        // the count line
  virtual void SetStopBackCaption(const std::wstring& text) = 0;  // "停止" or "返回"
  virtual void EnableResultButtons(bool enabled) = 0;             // locate and split
  virtual void ClearList() = 0;                                   // the results list
  virtual void AppendListItem(const std::wstring& text) = 0;
  virtual void RemoveListItem(std::size_t index) = 0;
  virtual int SelectedListIndex() = 0;  // -1 when nothing is selected
  // Pops up the list's menu at the mouse pointer, its commands enabled or not. A command
  // chosen from it comes back as a ListCommand.
  virtual void PopUpListMenu(const ListMenu& menu) = 0;
  // The properties box of a listed file, modal until it is closed. It reads the file through
  // file_system on a thread of its own while it is open (ui/properties_reader.h).
  virtual void ShowProperties(FileSystem& file_system, const WindowItem& item) = 0;
  // The system's dialog that asks where to save the list; the path chosen, or none.
  virtual std::optional<std::wstring> AskListFileName() = 0;
  // The export box, modal until the export ends: it saves items as the list file path,
  // reading them through file_system on a thread of its own (ui/list_exporter.h), shows how
  // far it has come and can be cancelled. How the export ended; a failure is for the caller
  // to tell.
  virtual ExportOutcome ExportList(FileSystem& file_system, const std::vector<WindowItem>& items,
                                   const std::wstring& path) = 0;
  // The progress strip: shown cleared, or hidden.
  virtual void ShowProgressStrip(bool visible) = 0;
  // Redraws the strip: text centred in black, then the first fraction of it filled in XOR.
  virtual void DrawProgress(const std::wstring& text, double fraction) = 0;

  // The whole window.
  virtual void SetWaitCursor(bool wait) = 0;
  virtual void RepaintNow() = 0;  // the window and all its children, at once
  // While held, the texts set on the status and count lines reach the window at the next
  // RepaintNow, and a text replaced before it never does. Released, the last ones are shown
  // at once.
  virtual void HoldTextPaints(bool held) = 0;
  // Runs the window's pending events: at most once a frame, which is soon enough for a click.
  virtual void ProcessPendingEvents() = 0;
  virtual void ShowWarning(const std::wstring& text) = 0;  // warning icon, OK
  virtual bool AskYesNo(const std::wstring& text) = 0;     // question icon, Yes the default

  // The help page.
  // Draws the help text unless it was drawn before and resets the speed and the position,
  // then runs show_page (which switches to the help page), then starts the scrolling.
  virtual void OpenHelp(const std::function<void()>& show_page) = 0;
  virtual void StopHelp() = 0;  // stops the scrolling
};

}  // namespace veridune::ui
