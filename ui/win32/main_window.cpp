// The window's events: its messages, the thread's message loop, and the commands of its
// controls, each handed to the window's rules.
#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <utility>
#include <vector>

#include "ui/help/help_page.h"
#include "ui/win32/control_ids.h"

namespace veridune::ui {

// controller_ gets *this while the members declared after it, such as font_ and pages_, are not
// yet constructed, so its constructor must not call the controls. The windows come later, in
// Create.
MainWindow::MainWindow(HINSTANCE instance, WindowCore core)
    : instance_(instance), controller_(*this, std::move(core)) {}

// Destroying an owner destroys the windows it owns too, so hwnd_ goes before owner_. The pop-up
// menu belongs to no window and has to be freed by itself.
MainWindow::~MainWindow() {
  help_.reset();
  if (results_menu_) DestroyMenu(results_menu_);
  if (hwnd_) DestroyWindow(hwnd_);
  if (owner_) DestroyWindow(owner_);
}

bool MainWindow::IsEscapeForUs(const MSG& message) const {
  if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
  if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
  // An open drop-down list closes on Esc, as it always does.
  for (HWND combo = message.hwnd; combo && combo != hwnd_; combo = GetParent(combo)) {
    wchar_t name[32];
    if (GetClassNameW(combo, name, 32) && lstrcmpiW(name, WC_COMBOBOXW) == 0 &&
        SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) {
      return false;
    }
  }
  return true;
}

// Esc is taken out first because IsDialogMessageW would turn it into an IDCANCEL command. A
// message that IsDialogMessageW has handled must not be dispatched again.
void MainWindow::Dispatch(MSG& message) {
  if (IsEscapeForUs(message)) {
    RequestClose();
    return;
  }
  if (IsDialogMessageW(hwnd_, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int MainWindow::RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  // WM_QUIT carries the exit code here, 0 from the WM_DESTROY case.
  return static_cast<int>(message.wParam);
}

// The Exit button, Esc and WM_CLOSE all end up here. If the controller agrees, DestroyWindow
// brings WM_DESTROY, which posts the WM_QUIT that ends the message loop.
void MainWindow::RequestClose() {
  if (controller_.OnCloseRequest()) DestroyWindow(hwnd_);
}

void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case kIdStartButton:
      if (code == BN_CLICKED) controller_.OnStartClicked();
      return;
    case kIdExitButton:
      if (code == BN_CLICKED) RequestClose();
      return;
    case kIdHelpButton:
      if (code == BN_CLICKED) controller_.OnHelpClicked();
      return;
    case kIdLocateButton:
      if (code == BN_CLICKED) controller_.OnListCommand(ListCommand::kLocate);
      return;
    case kIdSplitButton:
      if (code == BN_CLICKED) controller_.OnListCommand(ListCommand::kSplit);
      return;
    case kIdStopBackButton:
      if (code == BN_CLICKED) controller_.OnStopBackClicked();
      return;
    case kIdResultsList:
      if (code == LBN_SELCHANGE) controller_.OnListSelectionChanged();
      if (code == LBN_DBLCLK) controller_.OnListDoubleClicked();
      return;
    case kIdLocationEdit:
      if (code == EN_CHANGE) UpdateLocationTip();
      return;
    case kIdDriveList:
      if (code == CBN_SELCHANGE) folder_lists_->OnDriveChanged();
      return;
    // Menu commands arrive with code 0, so there is no notification to tell apart as with the
    // controls above.
    case kIdMenuLocate:
      controller_.OnListCommand(ListCommand::kLocate);
      return;
    case kIdMenuRemove:
      controller_.OnListCommand(ListCommand::kRemove);
      return;
    case kIdMenuSplit:
      controller_.OnListCommand(ListCommand::kSplit);
      return;
    case kIdMenuProperties:
      controller_.OnListCommand(ListCommand::kProperties);
      return;
    case kIdMenuExport:
      controller_.OnListCommand(ListCommand::kExport);
      return;
  }
}

void MainWindow::OnDropFiles(HDROP drop) {
  std::vector<std::wstring> names;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // As long as the name is: no path is cut at MAX_PATH.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    // One more for the closing null: a name of 300 characters needs 301, and the call returns 300,
    // to which the string is then cut.
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), length + 1));
    if (!name.empty()) names.push_back(std::move(name));
  }
  // Frees the drop's memory, so the names are copied out before; it is done even when the drop is
  // then ignored.
  DragFinish(drop);
  // While a box of ours is open the window is disabled: the box's rules hold.
  if (IsWindowEnabled(hwnd_)) controller_.OnFilesDropped(names);
}

void MainWindow::UpdateLocationTip() {
  // The whole text is the box's tooltip.
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = pages_[0].hwnd();
  // The tooltip finds its tool by hwnd and uId together; TTF_IDISHWND says that uId is a window
  // handle.
  tool.uId = reinterpret_cast<UINT_PTR>(location_edit_);
  std::wstring text = LocationText();
  tool.lpszText = text.data();
  SendMessageW(location_tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CLOSE:
      // DefWindowProcW would destroy the window without asking the controller.
      RequestClose();
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back.
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) saved_focus_ = focus;
      } else if (saved_focus_ && IsWindow(saved_focus_) && IsWindowVisible(saved_focus_)) {
        SetFocus(saved_focus_);
        // DefWindowProcW would move the focus to the main window itself.
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      // Only answers: another program may still stop the end of the session, so the window is
      // destroyed at WM_ENDSESSION, and only when wparam confirms it.
      return controller_.OnCloseRequest() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wparam) DestroyWindow(hwnd_);
      return 0;
    case WM_SETCURSOR:
      if (wait_cursor_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // TRUE ends the handling; otherwise the next mouse move would bring back the usual cursor.
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      // The control's background is painted with this brush. It is the system's own and must not
      // be deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT MainWindow::HandleListMessage(HWND list, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_RBUTTONUP) {
    // The right button released over the list; the keyboard's context-menu key does not count.
    const LRESULT result = DefSubclassProc(list, message, wparam, lparam);
    // Comes after the list box's own handling of the button, whose result is kept and returned
    // once the controller is done.
    controller_.OnListRightButtonUp();
    return result;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

}  // namespace veridune::ui
