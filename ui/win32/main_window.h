// The window, its three pages and every control on them. main_window_layout.cpp creates the
// controls at their places (window_layout.h); main_window_controls.cpp does what the window's
// rules ask of them; main_window.cpp hands every event to the rules.
#pragma once

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/win32/base_window.h"
#include "ui/win32/folder_lists.h"
#include "ui/win32/page_window.h"
#include "ui/win32/progress_strip.h"
#include "ui/win32/window_font.h"
#include "ui/win32/window_layout.h"
#include "ui/window_controller.h"

namespace veridune::ui {

class HelpPage;

class MainWindow final : public WindowControls, public BaseWindow<MainWindow> {
 public:
  MainWindow(HINSTANCE instance, WindowCore core);
  ~MainWindow() override;

  // Creates the window hidden, on the setup page, with all its controls. False on failure.
  bool Create();
  // Runs the window's events until it is closed; returns the exit code.
  int RunMessageLoop();

  WindowController& controller() { return controller_; }

  // WindowControls.
  double LineWidthTwips(const std::wstring& line) const override;
  void ShowWindow() override;
  void ShowPage(Page page) override;
  std::wstring LocationText() override;
  void FocusLocationText(bool select_all) override;
  int SearchLimitIndex() override;
  bool MultiExtensionTicked() override;
  bool DecodeTicked() override;
  void SetStatusText(const std::wstring& text) override;
  void SetCountText(const std::wstring& text) override;
  void SetStopBackCaption(const std::wstring& text) override;
  void EnableResultButtons(bool enabled) override;
  void ClearList() override;
  void AppendListItem(const std::wstring& text) override;
  void RemoveListItem(std::size_t index) override;
  int SelectedListIndex() override;
  void PopUpListMenu(const ListMenu& menu) override;
  void ShowProperties(FileSystem& file_system, const WindowItem& item) override;
  std::optional<std::wstring> AskListFileName() override;
  ExportOutcome ExportList(FileSystem& file_system, const std::vector<WindowItem>& items,
                           const std::wstring& path) override;
  void ShowProgressStrip(bool visible) override;
  void DrawProgress(const std::wstring& text, double fraction) override;
  void SetWaitCursor(bool wait) override;
  void RepaintNow() override;
  void HoldTextPaints(bool held) override;
  void ProcessPendingEvents() override;
  void ShowWarning(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& text) override;
  void OpenHelp(const std::function<void()>& show_page) override;
  void StopHelp() override;

 private:
  friend class BaseWindow<MainWindow>;

  // main_window_layout.cpp
  bool RegisterClasses();
  void CreateControls();
  HWND AddPage(PageWindow& page, int id, const layout::Place& place, bool visible);
  HWND Add(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style,
           DWORD ex_style, int id, const layout::Place& place);
  int Pixels(double twips) const;

  // main_window.cpp
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The results list's messages, before the list box sees them.
  LRESULT HandleListMessage(HWND list, UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);
  void UpdateLocationTip();
  // Every message of the thread passes here: Esc is the window's before any control's.
  void Dispatch(MSG& message);
  bool IsEscapeForUs(const MSG& message) const;
  // A request to close the window: the close rule decides.
  void RequestClose();
  // Files dropped onto the window: their names, then the window's rules.
  void OnDropFiles(HDROP drop);

  // main_window_controls.cpp
  void FitStatusLine();
  // Puts the held texts of the status line and the count on their controls, which paint them.
  void ShowHeldTexts();
  void HoldListPaints(bool held);
  int ShowBox(const std::wstring& text, UINT type);
  void MoveFocusInto(HWND page);
  void FocusControl(HWND control);

  HINSTANCE instance_;
  WindowController controller_;
  WindowFont font_;
  HWND owner_ = nullptr;  // hidden: a window it owns has no task-bar button
  HMENU results_menu_ = nullptr;
  bool wait_cursor_ = false;
  HWND saved_focus_ = nullptr;
  PageWindow pages_[3];  // by Page: setup, results, help
  HWND location_edit_ = nullptr, location_tip_ = nullptr;
  HWND limit_list_ = nullptr, multi_extension_box_ = nullptr, decode_box_ = nullptr;
  HWND results_list_ = nullptr, status_line_ = nullptr, count_label_ = nullptr;
  HWND locate_button_ = nullptr, split_button_ = nullptr, stop_back_button_ = nullptr;
  int status_line_least_height_ = 0;
  // The texts held for the next paint (HoldTextPaints); unset when none waits.
  bool texts_held_ = false;
  // When the pending events last ran (ProcessPendingEvents).
  std::optional<std::chrono::steady_clock::time_point> last_events_;
  std::optional<std::wstring> held_status_, held_count_;
  ProgressStrip strip_;
  std::unique_ptr<FolderLists> folder_lists_;
  std::unique_ptr<HelpPage> help_;
};

}  // namespace veridune::ui
