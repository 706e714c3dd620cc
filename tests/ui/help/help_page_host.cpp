// A stand-in for the main window that shows the help page, to look at it under Wine.
//   help_page_host.exe [--exit-after MS] [--faster N]
// The page opens at once; "返回", Esc or the close box go back to a bare setup page whose
// "说明" opens the help page again; a close there ends the program.
#include <windows.h>

#include <cwchar>
#include <memory>

#include "ui/help/help_ids.h"
#include "ui/help/help_page.h"
#include "ui/twips.h"

namespace {

using veridune::ui::HelpPage;
using veridune::ui::TwipsToPixels;

// The page and button numbers are child window identifiers, passed through the HMENU argument of
// CreateWindowExW.
constexpr int kIdSetupPage = 100;
constexpr int kIdHelpPage = 101;
constexpr int kIdHelpButton = 102;
constexpr UINT_PTR kExitTimer = 1;
const wchar_t kTitle[] = L"Veridune\uFF1A";

// The two pages are siblings in the main window and take turns being visible; the HelpPage puts
// its controls inside help_page.
struct Host {
  HWND window = nullptr;
  HWND setup_page = nullptr;
  HWND help_page = nullptr;
  std::unique_ptr<HelpPage> help;

  void OpenHelp() {
    // The pages are swapped in the callback, which runs once the text is back at the top and
    // before the scroll timer starts, so the old position is never shown.
    help->Open([this] {
      ShowWindow(setup_page, SW_HIDE);
      ShowWindow(help_page, SW_SHOW);
    });
  }
};

// Global because the window procedures get no context pointer of their own. WindowProc already
// runs inside CreateWindowExW, before host.window is set.
Host host;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // A close while the help page shows only leads back to the setup page. Scrolling is stopped
      // first, so no timer runs on behind the hidden page.
      if (IsWindowVisible(host.help_page)) {
        host.help->Stop();
        ShowWindow(host.help_page, SW_HIDE);
        ShowWindow(host.setup_page, SW_SHOW);
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      // Destroys the window directly, since WM_CLOSE would merely leave the help page.
      if (wparam == kExitTimer) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A button reports to its parent, here the setup page, so this arrives at the page's procedure
  // and not at WindowProc.
  if (message == WM_COMMAND && LOWORD(wparam) == kIdHelpButton) {
    host.OpenHelp();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int exit_after = 0;
  int faster = 0;
  // Options are read in pairs of name and value. A last name without a value is ignored, and a
  // value that is not a number becomes 0, which leaves the option off.
  for (int i = 1; i + 1 < __argc; i += 2) {
    if (std::wcscmp(__wargv[i], L"--exit-after") == 0) exit_after = _wtoi(__wargv[i + 1]);
    if (std::wcscmp(__wargv[i], L"--faster") == 0) faster = _wtoi(__wargv[i + 1]);
  }

  const int dpi = 96;
  auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
  WNDCLASSEXW main_class{};
  main_class.cbSize = sizeof main_class;
  main_class.lpfnWndProc = WindowProc;
  main_class.hInstance = instance;
  main_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main_class.lpszClassName = L"VeriduneHelpHost";
  RegisterClassExW(&main_class);
  WNDCLASSEXW page_class = main_class;
  page_class.lpfnWndProc = PageProc;
  page_class.lpszClassName = L"VeriduneHelpHostPage";
  RegisterClassExW(&page_class);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, px(7200), px(3420)};
  // Turns the wanted client area into a window size. Left and top become negative, so the size has
  // to be taken as right - left and bottom - top.
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  host.window = CreateWindowExW(ex_style, main_class.lpszClassName, kTitle, style, 40, 40,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, nullptr);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);

  const DWORD page_style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  host.setup_page = CreateWindowExW(
      WS_EX_CONTROLPARENT, page_class.lpszClassName, L"", page_style | WS_VISIBLE, px(180), px(120),
      px(6795), px(3195), host.window, reinterpret_cast<HMENU>(kIdSetupPage), instance, nullptr);
  HWND help_button = CreateWindowExW(0, L"BUTTON", L"说明", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                     px(3120), px(2820), px(1035), px(375), host.setup_page,
                                     reinterpret_cast<HMENU>(kIdHelpButton), instance, nullptr);
  SendMessageW(help_button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  host.help_page = CreateWindowExW(WS_EX_CONTROLPARENT, page_class.lpszClassName, L"", page_style,
                                   px(180), px(120), px(6795), px(3255), host.window,
                                   reinterpret_cast<HMENU>(kIdHelpPage), instance, nullptr);
  host.help = std::make_unique<HelpPage>(host.help_page, font, dpi, kTitle);
  if (host.window == nullptr || !host.help->ok()) return 1;

  ShowWindow(host.window, SW_SHOW);
  host.OpenHelp();
  // Must follow OpenHelp, because opening resets the speed. Each click is sent and handled at
  // once, so N clicks have taken effect before the message loop starts.
  for (int i = 0; i < faster; ++i) {
    SendDlgItemMessageW(host.help->button_bar(), veridune::ui::kIdFasterButton, BM_CLICK, 0, 0);
  }
  if (exit_after > 0) SetTimer(host.window, kExitTimer, exit_after, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Esc is taken before IsDialogMessageW, which would turn it into a cancel command. It goes to
    // the main window whichever child has the focus.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SendMessageW(host.window, WM_CLOSE, 0, 0);
      continue;
    }
    // Provides Tab and arrow key movement; WS_EX_CONTROLPARENT lets it reach the buttons inside
    // the pages. A message it has handled must not be dispatched again.
    if (!IsDialogMessageW(host.window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The help page was given the font, so it goes first; as part of a global it would otherwise
  // live on past DeleteObject.
  host.help.reset();
  DeleteObject(font);
  return 0;
}
