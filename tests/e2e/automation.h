// Drives a real veridune.exe from outside, as a person would: finds its window by process,
// reads and clicks its controls by their IDs (docs/automation.md), answers its message boxes.
// Every wait has a limit, so that a hung program fails the test instead of blocking it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace veridune::e2e {

// The veridune.exe under test: VERIDUNE_EXE, a Windows path or a Linux path under Z:.
std::wstring ProgramUnderTest();

// The text of a window, read through the window's own thread.
std::wstring WindowText(HWND window);

// Calls check every interval_ms until it holds or timeout_ms have passed; its last answer.
bool WaitFor(const std::function<bool()>& check, int timeout_ms = 20000, int interval_ms = 15);

class App {
 public:
  // Copies the program into folder (its program folder from then on) and starts it with the
  // command-line text in working_folder (default: folder), with Explorer's starts recorded in
  // launch_log. Waits for the main window.
  App(const std::wstring& folder, const std::wstring& arguments, const std::wstring& launch_log,
      const std::wstring& working_folder = L"");
  // Ends the program if it still runs.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool started() const { return window_ != nullptr; }
  // Why the window did not open: what became of the copy, the start, or the process.
  const std::string& start_problem() const { return start_problem_; }
  HWND window() const { return window_; }
  // A control of the window, on any page, by its control ID.
  HWND Control(int id) const;
  std::wstring Text(int id) const { return WindowText(Control(id)); }
  bool Visible(int id) const { return IsWindowVisible(Control(id)) != FALSE; }
  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  HWND Focus() const;

  // A click on a button, posted so that a modal box it opens cannot block the harness.
  void Click(int id) const;
  void SetText(int id, const std::wstring& text) const;
  // A left click on item index of a list box.
  void ClickItem(int list_id, int index) const;
  // A right-button release over a list box.
  void RightClick(int list_id) const;
  void PressEscape() const;
  void PressKey(HWND target, UINT key) const;
  void CloseBox() const;  // the close box of the caption
  // Back to the setup page (from the results page), then the close box: the program ended as
  // a user ends it, not terminated; whether it exited.
  bool CloseAsAUserWould() const;

  // A top-level window of the program of the given class ("#32770": a message box;
  // "#32768": a popup menu), or nullptr after timeout_ms.
  HWND WaitForWindow(const wchar_t* window_class, int timeout_ms = 20000) const;
  HWND FindWindowOfClass(const wchar_t* window_class) const;
  // The same for a window of that class and title.
  HWND WaitForWindow(const wchar_t* window_class, const std::wstring& title,
                     int timeout_ms = 20000) const;

  // Drops files onto the window as Explorer does: a WM_DROPFILES whose DROPFILES block (the
  // wide names, each ended by a zero, and a zero after the last) is written into the program's
  // own memory, where the handle it carries is good. False when that memory could not be had.
  bool DropFiles(const std::vector<std::wstring>& names) const;

  // The list's items.
  int ItemCount(int list_id) const;
  std::wstring Item(int list_id, int index) const;

  // Whether the program has ended within timeout_ms.
  bool Exited(int timeout_ms = 20000) const;
  // Holds the program's thread still, and lets it go on.
  void Suspend() const { SuspendThread(process_.hThread); }
  void Resume() const { ResumeThread(process_.hThread); }
  DWORD process_id() const { return process_.dwProcessId; }

 private:
  std::string DescribeProcess() const;

  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
  std::string start_problem_;
};

// A message box of the program: its text, its title, and a click on one of its buttons.
struct MessageBoxView {
  HWND box;
  std::wstring Text() const;
  std::wstring Title() const { return WindowText(box); }
  bool IsDefault(int button_id) const;
  void Press(int button_id) const;
};

// The text on the clipboard (CF_UNICODETEXT), or none.
std::wstring ClipboardText();

// Types a path into the system's save dialog and presses its Save button.
void SaveAs(HWND dialog, const std::wstring& path);

// Saves what the screen shows of a window as a 24-bit BMP file.
bool SaveWindowImage(HWND window, const std::wstring& path);

}  // namespace veridune::e2e
