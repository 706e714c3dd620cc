// Fake controls that record what the window's rules do to them, and a launcher that records
// the folders Explorer is asked to open.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "ui/window_controls.h"

namespace veridune::ui::testing {

std::string Narrow(const std::wstring& text);

class FakeControls : public WindowControls {
 public:
  // Every call that changes something, in order, as "what value" (UTF-8).
  std::vector<std::string> log;
  Page page = Page::kSetup;
  bool window_shown = false;
  std::wstring location_text;
  int search_limit = 0;
  bool multi_extension = false;
  bool decode = false;
  std::wstring status, count, stop_back = L"停止";
  bool result_buttons = false;
  bool wait_cursor = false;
  std::vector<std::wstring> list;
  int selected = -1;
  std::vector<std::wstring> warnings;
  std::deque<bool> answers;  // the stop question's answers, Yes when none is left
  std::vector<std::wstring> questions;
  std::vector<bool> popups;     // the enabled state of each popup's first three commands
  std::vector<ListMenu> menus;  // and of all its commands
  std::vector<WindowItem> properties_shown;  // the item of each properties box opened
  // The answer of each save dialog, none when it is cancelled; asked, the dialogs asked.
  std::optional<std::wstring> list_file_name;
  int list_file_asked = 0;
  // The path of each export; an export runs the real exporter to its end, unless the user is
  // to cancel its box at once: then nothing is read.
  std::vector<std::wstring> exports;
  bool cancel_export = false;
  bool strip_visible = false;
  int help_opened = 0, help_stopped = 0;
  // Run at every pending-events step: what the user does while a search runs.
  std::function<void()> on_pending_events;
  // The status line on the screen at every paint (RepaintNow), and whether texts are held.
  std::vector<std::wstring> painted;
  bool texts_held = false;

  double LineWidthTwips(const std::wstring& line) const override {
    return 100.0 * static_cast<double>(line.size());
  }
  void ShowWindow() override;
  void ShowPage(Page shown) override;
  std::wstring LocationText() override { return location_text; }
  void FocusLocationText(bool select_all) override;
  int SearchLimitIndex() override { return search_limit; }
  bool MultiExtensionTicked() override { return multi_extension; }
  bool DecodeTicked() override { return decode; }
  void SetStatusText(const std::wstring& text) override;
  void SetCountText(const std::wstring& text) override;
  void SetStopBackCaption(const std::wstring& text) override;
  void EnableResultButtons(bool enabled) override;
  void ClearList() override;
  void AppendListItem(const std::wstring& text) override;
  void RemoveListItem(std::size_t index) override;
  int SelectedListIndex() override { return selected; }
  void PopUpListMenu(const ListMenu& menu) override;
  void ShowProperties(FileSystem& file_system, const WindowItem& item) override;
  std::optional<std::wstring> AskListFileName() override;
  ExportOutcome ExportList(FileSystem& file_system, const std::vector<WindowItem>& items,
                           const std::wstring& path) override;
  void ShowProgressStrip(bool visible) override;
  void DrawProgress(const std::wstring& text, double fraction) override;
  void SetWaitCursor(bool wait) override;
  void RepaintNow() override { painted.push_back(status); }
  void HoldTextPaints(bool held) override { texts_held = held; }
  void ProcessPendingEvents() override;
  void ShowWarning(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& text) override;
  void OpenHelp(const std::function<void()>& show_page) override;
  void StopHelp() override;
};

class RecordingLauncher : public Launcher {
 public:
  std::vector<std::wstring> opened;  // as the window shows paths
  SystemError OpenFolderInExplorer(const NativeString& folder) override;
};

}  // namespace veridune::ui::testing
