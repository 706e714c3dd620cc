/*
 * Finds windows by walking the desktop or the main window's children with callbacks, then talks to
 * them through messages in two ways. Send waits, with a limit, for answers and for text that
 * crosses the process border. PostMessageW queues clicks and keys and returns at once, so their
 * effect has to be awaited with WaitFor. An App fills process_ and window_ in its constructor and
 * its other methods only read them, so started() is to be checked before they are used. Its
 * destructor ends the process and closes the handles.
 */
#include "tests/e2e/automation.h"

// After windows.h, which automation.h brings.
#include <dlgs.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/control_ids.h"

namespace veridune::e2e {
namespace {

// The limit holds for one message, so a helper that sends two, such as WindowText, can take up to
// twice this.
constexpr UINT kSendTimeoutMs = 15000;

// A send that times out or has no window to go to is read as 0, which callers cannot tell from a
// real answer of 0. Pointers in lparam work across processes because the system copies the buffers
// of the standard text and list box messages.
LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, kSendTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

struct Search {
  DWORD process_id;
  const wchar_t* window_class;
  const wchar_t* title;
  HWND found;
};

// TRUE goes on to the next window, FALSE stops at the first match. The title is compared last, so
// WindowText sends messages only to visible windows of the right process and class. The class
// ignores case, the title must match exactly, and a null title accepts any.
BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window)) return TRUE;
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (lstrcmpiW(name, search->window_class) != 0) return TRUE;
  if (search->title && WindowText(window) != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

struct ById {
  int id;
  HWND found;
};

// EnumChildWindows also descends into children of children, so a control nested inside a page is
// found. If two share an ID, the first one met wins.
BOOL CALLBACK FindChild(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ById*>(data);
  if (GetDlgCtrlID(window) != search->id) return TRUE;
  search->found = window;
  return FALSE;
}

void PostClick(HWND target, UINT down, UINT up, WPARAM button, POINT at) {
  // Client coordinates, x in the low word and y in the high one: {20, 5} becomes 0x00050014.
  const LPARAM where = MAKELPARAM(at.x, at.y);
  PostMessageW(target, WM_MOUSEMOVE, 0, where);
  PostMessageW(target, down, button, where);
  PostMessageW(target, up, 0, where);
}

}  // namespace

std::wstring ProgramUnderTest() {
  wchar_t buffer[1024] = {};
  const DWORD length = GetEnvironmentVariableW(L"VERIDUNE_EXE", buffer, 1024);
  // An unset variable gives length 0, and a value too long for the buffer gives the size it needs,
  // which is above 1023; both become an empty path. A value such as /opt/a.exe ends up as
  // Z:\opt\a.exe.
  std::wstring path(buffer, length < 1024 ? length : 0);
  if (!path.empty() && path[0] == L'/') {
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    path = L"Z:" + path;
  }
  return path;
}

std::wstring WindowText(HWND window) {
  const auto length = static_cast<int>(Send(window, WM_GETTEXTLENGTH, 0, 0));
  // A window that is gone, or a control that answers with an error, has no text.
  if (length <= 0) return {};
  // WM_GETTEXT counts the terminating zero in the buffer size but not in its answer: for "abc" the
  // buffer is 4 and got is 3. A negative answer turns into a huge got and so into empty text.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got = static_cast<std::size_t>(
      Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(got < text.size() ? got : 0);
  return text;
}

bool WaitFor(const std::function<bool()>& check, int timeout_ms, int interval_ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
  for (;;) {
    if (check()) return true;
    // The check runs once more after the deadline, so a condition that came true during the last
    // sleep still counts. The time check itself takes is not limited here.
    if (GetTickCount64() > end) return check();
    Sleep(static_cast<DWORD>(interval_ms));
  }
}

App::App(const std::wstring& folder, const std::wstring& arguments, const std::wstring& launch_log,
         const std::wstring& working_folder) {
  std::wstring target = folder;
  // folder must not be empty, since back() needs a character.
  if (target.back() != L'\\') target += L'\\';
  target += L"veridune.exe";
  if (!CopyFileW(ProgramUnderTest().c_str(), target.c_str(), FALSE)) {
    start_problem_ = "copying it failed, error " + std::to_string(GetLastError());
    return;
  }
  // Set before the start because the new process inherits this environment (CreateProcessW gets no
  // block of its own). It stays set in the test process until the next App replaces it.
  SetEnvironmentVariableW(L"VERIDUNE_LAUNCH_LOG", launch_log.c_str());
  std::wstring command_line = L"\"" + target + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // The command line is passed as data(), not c_str(), because CreateProcessW may write into that
  // buffer.
  if (!CreateProcessW(target.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      (working_folder.empty() ? folder : working_folder).c_str(), &startup,
                      &process_)) {
    start_problem_ = "CreateProcess failed, error " + std::to_string(GetLastError());
    // With null handles the destructor has nothing to end or close.
    process_ = {};
    return;
  }
  WaitForInputIdle(process_.hProcess, 10000);
  // A start is the step that a busy machine slows most: the wait is long, the test's own short.
  WaitFor(
      [this] {
        window_ = FindWindowOfClass(L"VeriduneForm1");
        return window_ != nullptr;
      },
      60000);
  if (window_ == nullptr) start_problem_ = DescribeProcess();
}

// Hidden windows are listed too, unlike in FindTopLevel, so a main window that was created but
// never shown can be told from one that was never created.
std::string App::DescribeProcess() const {
  DWORD code = 0;
  if (GetExitCodeProcess(process_.hProcess, &code) && code != STILL_ACTIVE) {
    return "it ended with exit code " + std::to_string(code);
  }
  std::pair<DWORD, std::string> windows = {process_.dwProcessId, ""};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<std::pair<DWORD, std::string>*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != found->first) return TRUE;
        char name[64] = {};
        GetClassNameA(window, name, 64);
        found->second += std::string(" ") + name + (IsWindowVisible(window) ? "" : " (hidden)");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return "it still runs; its top-level windows:" +
         (windows.second.empty() ? std::string(" none") : windows.second);
}

App::~App() {
  if (process_.hProcess) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      // TerminateProcess returns before the process is gone; this wait gives it time to release
      // its exe and other files.
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
}

HWND App::FindWindowOfClass(const wchar_t* window_class) const {
  Search search = {process_.dwProcessId, window_class, nullptr, nullptr};
  EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND App::WaitForWindow(const wchar_t* window_class, int timeout_ms) const {
  HWND found = nullptr;
  WaitFor([&] { return (found = FindWindowOfClass(window_class)) != nullptr; }, timeout_ms);
  return found;
}

// Needed where the class alone is ambiguous: message boxes, the properties box and the save dialog
// all have the class #32770.
HWND App::WaitForWindow(const wchar_t* window_class, const std::wstring& title,
                        int timeout_ms) const {
  HWND found = nullptr;
  WaitFor(
      [&] {
        Search search = {process_.dwProcessId, window_class, title.c_str(), nullptr};
        EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
        return (found = search.found) != nullptr;
      },
      timeout_ms);
  return found;
}

bool App::DropFiles(const std::vector<std::wstring>& names) const {
  DROPFILES header = {};
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::vector<std::uint8_t> block(sizeof header);
  std::memcpy(block.data(), &header, sizeof header);
  for (const std::wstring& name : names) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.c_str());
    // Each name takes its zero along. For the single name C:\a that is 10 bytes, which with the 20
    // of the header and the 2 of the closing zero make a block of 32.
    block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(wchar_t));
  }
  block.insert(block.end(), sizeof(wchar_t), 0);
  // A fixed block's handle is its address (GlobalLock gives it back as it is); DragFinish
  // frees it as a fixed block of the program's heap, which it is not, and fails quietly.
  void* remote = VirtualAllocEx(process_.hProcess, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
  if (remote == nullptr) return false;
  SIZE_T written = 0;
  if (!WriteProcessMemory(process_.hProcess, remote, block.data(), block.size(), &written) ||
      written != block.size()) {
    return false;
  }
  // Posted only once the block is complete. The program reads the block after this call has
  // returned, so it must not be freed here.
  return PostMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != FALSE;
}

HWND App::Control(int id) const {
  // Without a window of its own the search would go through every window of the desktop.
  if (window_ == nullptr) return nullptr;
  ById search = {id, nullptr};
  EnumChildWindows(window_, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND App::Focus() const {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  // Asks about the program's first thread, since GetFocus would see only the caller's own. On
  // failure the zeroed info yields nullptr.
  GetGUIThreadInfo(process_.dwThreadId, &info);
  return info.hwndFocus;
}

void App::Click(int id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }

void App::SetText(int id, const std::wstring& text) const {
  // Sent, not posted: the text pointer is good only during the call, and the text is in place when
  // it returns.
  Send(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void App::ClickItem(int list_id, int index) const {
  const HWND list = Control(list_id);
  RECT item = {};
  Send(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // The middle of the item: top 16 and bottom 32 give y 24. The item must be scrolled into view,
  // or the point lies outside the list.
  PostClick(list, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON,
            {(item.left + item.right) / 2, (item.top + item.bottom) / 2});
}

void App::RightClick(int list_id) const {
  PostClick(Control(list_id), WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, {20, 5});
}

void App::PressKey(HWND target, UINT key) const {
  PostMessageW(target, WM_KEYDOWN, key, 0x00000001);
  // Repeat count 1 as for the key down, plus bit 30 (the key was down) and bit 31 (it is being
  // released).
  PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void App::PressEscape() const {
  const HWND focus = Focus();
  PressKey(focus ? focus : window_, VK_ESCAPE);
}

void App::CloseBox() const { PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0); }

bool App::CloseAsAUserWould() const {
  Click(ui::kIdStopBackButton);
  const bool back = WaitFor([&] { return Visible(ui::kIdSetupPage); }, 20000, 50);
  CloseBox();
  // Exited comes first so that the exit is awaited even when the setup page never appeared.
  return Exited(20000) && back;
}

int App::ItemCount(int list_id) const {
  return static_cast<int>(Send(Control(list_id), LB_GETCOUNT, 0, 0));
}

std::wstring App::Item(int list_id, int index) const {
  const HWND list = Control(list_id);
  const auto length = static_cast<int>(Send(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
  // LB_ERR, for an index out of range, is negative; 0 is a valid item with empty text.
  if (length < 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  Send(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool App::Exited(int timeout_ms) const {
  return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

std::wstring MessageBoxView::Text() const { return WindowText(GetDlgItem(box, 0xFFFF)); }

bool MessageBoxView::IsDefault(int button_id) const {
  // The low four bits of the style hold the button's type; the rest are flags that would spoil the
  // comparison.
  return (GetWindowLongW(GetDlgItem(box, button_id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
}

void MessageBoxView::Press(int button_id) const {
  PostMessageW(GetDlgItem(box, button_id), BM_CLICK, 0, 0);
}

std::wstring ClipboardText() {
  std::wstring text;
  // Another program may hold the clipboard for a moment.
  if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; }, 5000)) return text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // Copied while the clipboard is open, because the clipboard owns the memory and it may
      // vanish after CloseClipboard.
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SaveAs(HWND dialog, const std::wstring& path) {
  // The name box: a combo box (cmb13) in the dialog of today, an edit (edt1) in the old one.
  HWND name = GetDlgItem(dialog, cmb13);
  if (name == nullptr) name = GetDlgItem(dialog, edt1);
  // The name is sent, so it is in place before the posted click is handled. The file is written
  // after this function returns, and the caller has to wait for it.
  Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

bool SaveWindowImage(HWND window, const std::wstring& path) {
  RECT place;
  GetWindowRect(window, &place);
  const int width = place.right - place.left, height = place.bottom - place.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP image = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, image);
  BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
  // GDI may batch the BitBlt; without the flush, bits could be read before the pixels arrive.
  GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 101 needs 303 and takes 304.
  const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  bool ok = false;
  if (FILE* out = _wfopen(path.c_str(), L"wb")) {
    ok = fwrite(&file, sizeof file, 1, out) == 1 &&
         fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         fwrite(bits, 1, size, out) == size;
    fclose(out);
  }
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first.
  SelectObject(memory, old);
  DeleteObject(image);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace veridune::e2e
