// What the window's rules ask of the controls (WindowControls).
#include <windows.h>
// commdlg.h needs windows.h first.
#include <commdlg.h>

#include <algorithm>

#include "app/startup_values.h"
#include "ui/help/help_page.h"
#include "ui/twips.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/export_box.h"
#include "ui/win32/main_window.h"
#include "ui/win32/properties_box.h"

namespace veridune::ui {

double MainWindow::LineWidthTwips(const std::wstring& line) const {
  return PixelsToTwips(font_.LineWidthPixels(line.c_str(), static_cast<int>(line.size())),
                       font_.dpi());
}

void MainWindow::ShowWindow() {
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  // On the setup page the location box comes first for the keyboard.
  if (IsWindowVisible(pages_[0].hwnd())) {
    FocusControl(location_edit_);
  } else {
    MoveFocusInto(pages_[1].hwnd());
  }
}

void MainWindow::FocusControl(HWND control) {
  // An inactive window keeps the control for the moment it is activated again.
  if (GetActiveWindow() == hwnd_) {
    SetFocus(control);
  } else {
    saved_focus_ = control;
  }
}

void MainWindow::MoveFocusInto(HWND page) {
  const HWND focus = GetActiveWindow() == hwnd_ ? GetFocus() : saved_focus_;
  if (focus && focus != hwnd_ && IsChild(page, focus)) return;
  if (const HWND first = GetNextDlgTabItem(page, nullptr, FALSE)) FocusControl(first);
}

void MainWindow::ShowPage(Page page) {
  const int shown = static_cast<int>(page);
  for (int i = 0; i < 3; ++i) {
    if (i != shown) ::ShowWindow(pages_[i].hwnd(), SW_HIDE);
  }
  ::ShowWindow(pages_[shown].hwnd(), SW_SHOW);
  if (IsWindowVisible(hwnd_)) MoveFocusInto(pages_[shown].hwnd());
}

std::wstring MainWindow::LocationText() {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(location_edit_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(location_edit_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void MainWindow::FocusLocationText(bool select_all) {
  FocusControl(location_edit_);
  if (select_all) SendMessageW(location_edit_, EM_SETSEL, 0, -1);
}

int MainWindow::SearchLimitIndex() {
  const LRESULT index = SendMessageW(limit_list_, CB_GETCURSEL, 0, 0);
  return index < 0 ? 0 : static_cast<int>(index);
}

bool MainWindow::MultiExtensionTicked() {
  return SendMessageW(multi_extension_box_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool MainWindow::DecodeTicked() {
  return SendMessageW(decode_box_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A static control paints itself as its text is set, so a held text is kept back whole.
void MainWindow::SetStatusText(const std::wstring& text) {
  if (texts_held_) {
    held_status_ = text;
    return;
  }
  SetWindowTextW(status_line_, text.c_str());
  FitStatusLine();
}

void MainWindow::FitStatusLine() {
  RECT place;
  GetWindowRect(status_line_, &place);
  const int width = place.right - place.left;
  const int length = GetWindowTextLengthW(status_line_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(status_line_, text.data(), length + 1)));
  RECT needed = {0, 0, width, 0};
  const HDC dc = GetDC(status_line_);
  const HGDIOBJ old = SelectObject(dc, font_.font());
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(status_line_, dc);
  const int height = std::max<int>(status_line_least_height_, needed.bottom);
  SetWindowPos(status_line_, nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetCountText(const std::wstring& text) {
  if (texts_held_) {
    held_count_ = text;
    return;
  }
  SetWindowTextW(count_label_, text.c_str());
}

void MainWindow::SetStopBackCaption(const std::wstring& text) {
  SetWindowTextW(stop_back_button_, text.c_str());
}

void MainWindow::EnableResultButtons(bool enabled) {
  EnableWindow(locate_button_, enabled);
  EnableWindow(split_button_, enabled);
}

void MainWindow::ClearList() { SendMessageW(results_list_, LB_RESETCONTENT, 0, 0); }

void MainWindow::AppendListItem(const std::wstring& text) {
  SendMessageW(results_list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::RemoveListItem(std::size_t index) {
  SendMessageW(results_list_, LB_DELETESTRING, index, 0);
}

int MainWindow::SelectedListIndex() {
  return static_cast<int>(SendMessageW(results_list_, LB_GETCURSEL, 0, 0));
}

void MainWindow::PopUpListMenu(const ListMenu& menu) {
  const auto state = [](bool enabled) { return MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED); };
  for (const int id : {kIdMenuLocate, kIdMenuRemove, kIdMenuSplit}) {
    EnableMenuItem(results_menu_, id, state(menu.commands));
  }
  EnableMenuItem(results_menu_, kIdMenuProperties, state(menu.properties));
  EnableMenuItem(results_menu_, kIdMenuExport, state(menu.export_list));
  POINT at;
  GetCursorPos(&at);
  SetForegroundWindow(hwnd_);
  // The chosen command comes back as WM_COMMAND.
  TrackPopupMenu(results_menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                 hwnd_, nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void MainWindow::ShowProperties(FileSystem& file_system, const WindowItem& item) {
  ShowPropertiesBox(hwnd_, font_.font(), font_.dpi(), file_system, item);
}

std::optional<std::wstring> MainWindow::AskListFileName() {
  // Room for the longest path the system can name.
  std::wstring name(32768, L'\0');
  const std::wstring suggested = L"捆绑文件列表.csv";
  name.replace(0, suggested.size(), suggested);
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = L"CSV 文件 (*.csv)\0*.csv\0所有文件 (*.*)\0*.*\0";
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = L"导出列表";
  dialog.lpstrDefExt = L"csv";
  // The process's current folder is no concern of the dialog's.
  dialog.Flags =
      OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  name.resize(name.find(L'\0'));
  return name;
}

ExportOutcome MainWindow::ExportList(FileSystem& file_system, const std::vector<WindowItem>& items,
                                     const std::wstring& path) {
  return ShowExportBox(hwnd_, font_.font(), font_.dpi(), file_system, items, path);
}

void MainWindow::ShowProgressStrip(bool visible) { strip_.Show(visible); }

void MainWindow::DrawProgress(const std::wstring& text, double fraction) {
  strip_.Draw(text, fraction);
}

void MainWindow::SetWaitCursor(bool wait) {
  wait_cursor_ = wait;
  SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::RepaintNow() {
  ShowHeldTexts();
  if (texts_held_) HoldListPaints(false);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (texts_held_) HoldListPaints(true);
}

void MainWindow::HoldTextPaints(bool held) {
  if (!held) ShowHeldTexts();
  if (held != texts_held_) HoldListPaints(held);
  texts_held_ = held;
}

// The list box redraws itself and its scroll bar for every line added: under Wine about
// 1.5 ms a line, ten times the scan of a small file. Held, the lines are added as before and
// painted with the next frame.
void MainWindow::HoldListPaints(bool held) {
  SendMessageW(results_list_, WM_SETREDRAW, held ? FALSE : TRUE, 0);
  if (!held) InvalidateRect(results_list_, nullptr, TRUE);
}

void MainWindow::ShowHeldTexts() {
  const bool held = texts_held_;
  texts_held_ = false;
  if (held_status_) SetStatusText(*held_status_);
  if (held_count_) SetCountText(*held_count_);
  held_status_.reset();
  held_count_.reset();
  texts_held_ = held;
}

// The walk asks after every entry of a listing, two a file. Under Wine each look at the queue
// is a round trip to the wine server, as dear as opening a small file; once a frame is as soon
// as anyone can see a click answered.
void MainWindow::ProcessPendingEvents() {
  const auto now = std::chrono::steady_clock::now();
  if (!FrameDue(last_events_, now)) return;
  last_events_ = now;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Put back for the main loop, so that the end of the program is not lost.
      PostQuitMessage(static_cast<int>(message.wParam));
      controller_.OnQuit();
      return;
    }
    Dispatch(message);
  }
}

void MainWindow::ShowWarning(const std::wstring& text) { ShowBox(text, MB_OK | MB_ICONWARNING); }

bool MainWindow::AskYesNo(const std::wstring& text) {
  return ShowBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

// A box asked during a search (Stop) may be moved over the window: what it uncovers is
// painted at once, not with the next frame.
int MainWindow::ShowBox(const std::wstring& text, UINT type) {
  const bool held = texts_held_;
  if (held) HoldTextPaints(false);
  const int answer = MessageBoxW(hwnd_, text.c_str(), kWindowTitle.c_str(), type);
  if (held) HoldTextPaints(true);
  return answer;
}

void MainWindow::OpenHelp(const std::function<void()>& show_page) { help_->Open(show_page); }

void MainWindow::StopHelp() { help_->Stop(); }

}  // namespace veridune::ui
