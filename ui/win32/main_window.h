// Form1: the window, its three pages and every control on them. It creates the controls, draws
// what the controls do not draw themselves, and hands every event to the window's rules.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "ui/win32/folder_lists.h"
#include "ui/win32/progress_strip.h"
#include "ui/window_controller.h"

namespace veridune::ui {

class HelpPage;

class MainWindow final : public WindowControls {
 public:
  MainWindow(HINSTANCE instance, WindowCore core);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window hidden, on the setup page, with all its controls. False on failure.
  bool Create();
  // Runs the window's events until it is closed; returns the exit code.
  int RunMessageLoop();

  WindowController& controller() { return controller_; }
  HWND hwnd() const { return hwnd_; }

  // WindowControls.
  double LineWidthTwips(const std::wstring& line) const override;
  void ShowWindow() override;
  void ShowPage(Page page) override;
  std::wstring LocationText() override;
  void FocusLocationText(bool select_all) override;
  int SearchLimitIndex() override;
  bool MultiExtensionTicked() override;
  void SetStatusText(const std::wstring& text) override;
  void SetCountText(const std::wstring& text) override;
  void SetStopBackCaption(const std::wstring& text) override;
  void EnableResultButtons(bool enabled) override;
  void ClearList() override;
  void AppendListItem(const std::wstring& text) override;
  void RemoveListItem(std::size_t index) override;
  int SelectedListIndex() override;
  void PopUpListMenu(bool commands_enabled) override;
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
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);
  // Every message of the thread passes here: Esc is the window's before any control's.
  void Dispatch(MSG& message);
  bool IsEscapeForUs(const MSG& message) const;
  // A request to close the window: the close rule decides.
  void RequestClose();
  bool RegisterClasses();
  void CreateFont();
  void CreateControls();
  HWND AddPage(int id, double left, double top, double width, double height, bool visible);
  HWND Add(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style,
           DWORD ex_style, int id, double left, double top, double width, double height);
  int Pixels(double twips) const;
  void FitStatusLine();
  // Puts the held texts of LblSS and LblCount on their controls, which paint them.
  void ShowHeldTexts();
  void MoveFocusInto(HWND page);
  void FocusControl(HWND control);

  HINSTANCE instance_;
  WindowController controller_;
  HWND owner_ = nullptr;  // hidden: a window it owns has no task-bar button
  HWND hwnd_ = nullptr;
  int dpi_ = 96;
  HFONT font_ = nullptr;
  bool own_font_ = false;
  HDC measure_dc_ = nullptr;  // a screen-compatible context holding font_
  HGDIOBJ measure_old_font_ = nullptr;
  HMENU right_menu_ = nullptr;
  bool wait_cursor_ = false;
  HWND saved_focus_ = nullptr;
  HWND pages_[3] = {};
  HWND text1_ = nullptr, tooltip_ = nullptr, combo1_ = nullptr, check1_ = nullptr;
  HWND list1_ = nullptr, lbl_ss_ = nullptr, lbl_count_ = nullptr;
  HWND command2_[3] = {};
  int lbl_ss_height_ = 0;
  // The texts held for the next paint (HoldTextPaints); unset when none waits.
  bool texts_held_ = false;
  std::optional<std::wstring> held_status_, held_count_;
  ProgressStrip strip_;
  std::unique_ptr<FolderLists> folder_lists_;
  std::unique_ptr<HelpPage> help_;
};

}  // namespace veridune::ui
