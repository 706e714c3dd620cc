#include "ui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>

#include "app/startup_values.h"
#include "ui/help/help_page.h"
#include "ui/twips.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/resource.h"

namespace veridune::ui {
namespace {

constexpr wchar_t kPageClass[] = L"VeridunePage";
constexpr wchar_t kOwnerClass[] = L"VeriduneOwner";
constexpr double kClientWidth = 7200, kClientHeight = 3420;  // twips
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;

// 宋体 at 9 points where the system has it, else the system's message font.
bool HasFace(HDC dc, const wchar_t* face) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, WindowCore core)
    : instance_(instance), controller_(*this, std::move(core)) {}

MainWindow::~MainWindow() {
  help_.reset();
  if (right_menu_) DestroyMenu(right_menu_);
  if (hwnd_) DestroyWindow(hwnd_);
  if (owner_) DestroyWindow(owner_);
  if (measure_dc_) {
    SelectObject(measure_dc_, measure_old_font_);
    DeleteDC(measure_dc_);
  }
  if (own_font_ && font_) DeleteObject(font_);
}

int MainWindow::Pixels(double twips) const { return TwipsToPixels(twips, dpi_); }

bool MainWindow::RegisterClasses() {
  WNDCLASSEXW form = {};
  form.cbSize = sizeof form;
  form.lpfnWndProc = Proc;
  form.hInstance = instance_;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  form.hIconSm = static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  form.lpszClassName = kForm1Class;
  WNDCLASSEXW page = {};
  page.cbSize = sizeof page;
  page.lpfnWndProc = PageProc;
  page.hInstance = instance_;
  page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  page.lpszClassName = kPageClass;
  WNDCLASSEXW owner = {};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = DefWindowProcW;
  owner.hInstance = instance_;
  owner.lpszClassName = kOwnerClass;
  return RegisterClassExW(&form) && RegisterClassExW(&page) && RegisterClassExW(&owner);
}

void MainWindow::CreateFont() {
  const HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  if (dpi_ <= 0) dpi_ = 96;
  const wchar_t* face = HasFace(screen, L"宋体") ? L"宋体" : HasFace(screen, L"SimSun") ? L"SimSun" : nullptr;
  ReleaseDC(nullptr, screen);
  if (face) {
    LOGFONTW font = {};
    font.lfHeight = -MulDiv(9, dpi_, 72);
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&font);
  }
  if (!font_) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
  }
  own_font_ = font_ != nullptr;
  if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Texts are measured often (every entry of a file's details): one context, kept.
  measure_dc_ = CreateCompatibleDC(nullptr);
  measure_old_font_ = SelectObject(measure_dc_, font_);
}

bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  CreateFont();
  owner_ = CreateWindowExW(0, kOwnerClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                           instance_, nullptr);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame = {0, 0, Pixels(kClientWidth), Pixels(kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  hwnd_ = CreateWindowExW(ex_style, kForm1Class, kWindowTitle.c_str(), style, CW_USEDEFAULT,
                          CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                          owner_, nullptr, instance_, this);
  if (!hwnd_) return false;
  // The frame cannot be resized, minimised or maximised: the system menu says so too.
  if (const HMENU system = GetSystemMenu(hwnd_, FALSE)) {
    for (const UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
      DeleteMenu(system, command, MF_BYCOMMAND);
    }
  }
  CreateControls();
  return true;
}

HWND MainWindow::AddPage(int id, double left, double top, double width, double height,
                         bool visible) {
  return CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"",
                         WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0),
                         Pixels(left), Pixels(top), Pixels(width), Pixels(height), hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, this);
}

HWND MainWindow::Add(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style,
                     DWORD ex_style, int id, double left, double top, double width,
                     double height) {
  const HWND control = CreateWindowExW(
      ex_style, window_class, text, kChild | style, Pixels(left), Pixels(top), Pixels(width),
      Pixels(height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

void MainWindow::CreateControls() {
  // Pages and controls are made in the order of their tab indexes: the dialog navigation
  // follows the order of creation.
  const HWND setup = pages_[0] = AddPage(kIdPicture1, 180, 120, 6795, 3195, true);
  const HWND results = pages_[1] = AddPage(kIdPicture2, 180, 120, 6675, 3135, false);
  const HWND help = pages_[2] = AddPage(kIdPicture3, 180, 120, 6795, 3255, false);

  Add(setup, L"STATIC", L"搜索位置：", kLabel, 0, kIdLabel1, 120, 120, 900, 180);
  const HWND drive1 = Add(setup, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | kTabStop, 0,
                          kIdDrive1, 120, 480, 6495, 300 + 3000);
  text1_ = Add(setup, WC_EDITW, L"", ES_AUTOHSCROLL | kTabStop, WS_EX_CLIENTEDGE, kIdText1, 1020,
               120, 5595, 270);
  const HWND dir1 = Add(setup, WC_LISTBOXW, L"",
                        LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | kTabStop,
                        WS_EX_CLIENTEDGE, kIdDir1, 120, 840, 6495, 1560);
  Add(setup, WC_BUTTONW, L"开始搜索", BS_PUSHBUTTON | kTabStop, 0, kIdCommand1, 4440, 2820, 1035,
      375);
  Add(setup, L"STATIC", L"搜索限定：", kLabel, 0, kIdLabel3, 120, 2520, 900, 180);
  combo1_ = Add(setup, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | kTabStop, 0, kIdCombo1,
                1020, 2460, 1875, 300 + 1500);
  for (const wchar_t* entry : {L"仅搜索EXE文件", L"仅搜索DLL文件", L"搜索EXE和DLL文件", L"搜索所有文件"}) {
    SendMessageW(combo1_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  SendMessageW(combo1_, CB_SETCURSEL, 0, 0);
  Add(setup, WC_BUTTONW, L"退出", BS_PUSHBUTTON | kTabStop, 0, kIdCommand3, 5580, 2820, 1035, 375);
  check1_ = Add(setup, WC_BUTTONW, L"搜索多扩展名的文件", BS_AUTOCHECKBOX | kTabStop, 0, kIdCheck1,
                3060, 2460, 1935, 255);
  Add(setup, WC_BUTTONW, L"说明", BS_PUSHBUTTON | kTabStop, 0, kIdCmdSM, 3120, 2820, 1035, 375);

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, instance_, nullptr);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = setup;
  tool.uId = reinterpret_cast<UINT_PTR>(text1_);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Pixels(6795));

  Add(results, L"STATIC", L"搜索到的文件：", kLabel, 0, kIdLblSSGS, 0, 0, 1620, 180);
  list1_ = Add(results, WC_LISTBOXW, L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | kTabStop,
               WS_EX_CLIENTEDGE, kIdList1, 60, 300, 6615, 1680);
  SetWindowSubclass(list1_, ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
  const wchar_t* captions[3] = {L"定位原文件", L"文件分解", L"停止"};
  const double lefts[3] = {2760, 3960, 5520};
  for (int i = 0; i < 3; ++i) {
    command2_[i] = Add(results, WC_BUTTONW, captions[i], BS_PUSHBUTTON | kTabStop, 0,
                       Command2Id(i), lefts[i], 2760, 1155, 375);
  }
  EnableWindow(command2_[0], FALSE);
  EnableWindow(command2_[1], FALSE);
  lbl_ss_ = Add(results, L"STATIC", L"", kLabel, 0, kIdLblSS, 60, 2040, 6570, 180);
  lbl_ss_height_ = Pixels(180);
  lbl_count_ = Add(results, L"STATIC", L"没有找到捆绑的文件", SS_RIGHT | SS_NOPREFIX, 0, kIdLblCount,
                   2040, 60, 4575, 195);
  strip_.Create(results, kIdPicJD, {Pixels(60), Pixels(2340), Pixels(60 + 6615), Pixels(2340 + 255)},
                font_);
  // The status line grows downward behind the strip and the buttons.
  SetWindowPos(lbl_ss_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  folder_lists_ = std::make_unique<FolderLists>(drive1, dir1, [this](const std::wstring& folder) {
    SetWindowTextW(text1_, folder.c_str());  // Dir1_Change and Dir1_Click
  });
  folder_lists_->Fill();
  SetWindowTextW(text1_, L"");  // the box starts empty whatever folder the list shows

  help_ = std::make_unique<HelpPage>(help, font_, dpi_, kWindowTitle);

  right_menu_ = CreatePopupMenu();
  AppendMenuW(right_menu_, MF_STRING, RmenuId(0), L"定位原文件");
  AppendMenuW(right_menu_, MF_SEPARATOR, RmenuId(1), nullptr);
  AppendMenuW(right_menu_, MF_STRING, RmenuId(2), L"从列表中删除");
  AppendMenuW(right_menu_, MF_SEPARATOR, RmenuId(3), nullptr);
  AppendMenuW(right_menu_, MF_STRING, RmenuId(4), L"文件分解");
}

double MainWindow::LineWidthTwips(const std::wstring& line) const {
  SIZE size = {};
  GetTextExtentPoint32W(measure_dc_, line.c_str(), static_cast<int>(line.size()), &size);
  return PixelsToTwips(size.cx, dpi_);
}

void MainWindow::ShowWindow() {
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  // On the setup page the location box comes first for the keyboard.
  if (IsWindowVisible(pages_[0])) {
    FocusControl(text1_);
  } else {
    MoveFocusInto(pages_[1]);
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
    if (i != shown) ::ShowWindow(pages_[i], SW_HIDE);
  }
  ::ShowWindow(pages_[shown], SW_SHOW);
  if (IsWindowVisible(hwnd_)) MoveFocusInto(pages_[shown]);
}

std::wstring MainWindow::LocationText() {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(text1_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(text1_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void MainWindow::FocusLocationText(bool select_all) {
  FocusControl(text1_);
  if (select_all) SendMessageW(text1_, EM_SETSEL, 0, -1);
}

int MainWindow::SearchLimitIndex() {
  const LRESULT index = SendMessageW(combo1_, CB_GETCURSEL, 0, 0);
  return index < 0 ? 0 : static_cast<int>(index);
}

bool MainWindow::MultiExtensionTicked() {
  return SendMessageW(check1_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A static control paints itself as its text is set, so a held text is kept back whole.
void MainWindow::SetStatusText(const std::wstring& text) {
  if (texts_held_) {
    held_status_ = text;
    return;
  }
  SetWindowTextW(lbl_ss_, text.c_str());
  FitStatusLine();
}

void MainWindow::FitStatusLine() {
  RECT place;
  GetWindowRect(lbl_ss_, &place);
  const int width = place.right - place.left;
  const int length = GetWindowTextLengthW(lbl_ss_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(lbl_ss_, text.data(), length + 1)));
  RECT needed = {0, 0, width, 0};
  const HDC dc = GetDC(lbl_ss_);
  const HGDIOBJ old = SelectObject(dc, font_);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(lbl_ss_, dc);
  const int height = std::max<int>(lbl_ss_height_, needed.bottom);
  SetWindowPos(lbl_ss_, nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetCountText(const std::wstring& text) {
  if (texts_held_) {
    held_count_ = text;
    return;
  }
  SetWindowTextW(lbl_count_, text.c_str());
}

void MainWindow::SetStopBackCaption(const std::wstring& text) {
  SetWindowTextW(command2_[2], text.c_str());
}

void MainWindow::EnableResultButtons(bool enabled) {
  EnableWindow(command2_[0], enabled);
  EnableWindow(command2_[1], enabled);
}

void MainWindow::ClearList() { SendMessageW(list1_, LB_RESETCONTENT, 0, 0); }

void MainWindow::AppendListItem(const std::wstring& text) {
  SendMessageW(list1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::RemoveListItem(std::size_t index) {
  SendMessageW(list1_, LB_DELETESTRING, index, 0);
}

int MainWindow::SelectedListIndex() {
  return static_cast<int>(SendMessageW(list1_, LB_GETCURSEL, 0, 0));
}

void MainWindow::PopUpListMenu(bool commands_enabled) {
  const UINT state = MF_BYCOMMAND | (commands_enabled ? MF_ENABLED : MF_GRAYED);
  for (int index : {0, 2, 4}) EnableMenuItem(right_menu_, RmenuId(index), state);
  POINT at;
  GetCursorPos(&at);
  SetForegroundWindow(hwnd_);
  // The chosen command comes back as WM_COMMAND.
  TrackPopupMenu(right_menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_,
                 nullptr);
  PostMessageW(hwnd_, WM_NULL, 0, 0);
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
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void MainWindow::HoldTextPaints(bool held) {
  if (!held) ShowHeldTexts();
  texts_held_ = held;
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

void MainWindow::ShowWarning(const std::wstring& text) {
  MessageBoxW(hwnd_, text.c_str(), kWindowTitle.c_str(), MB_OK | MB_ICONWARNING);
}

bool MainWindow::AskYesNo(const std::wstring& text) {
  return MessageBoxW(hwnd_, text.c_str(), kWindowTitle.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

void MainWindow::OpenHelp(const std::function<void()>& show_page) { help_->Open(show_page); }

void MainWindow::StopHelp() { help_->Stop(); }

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
  return static_cast<int>(message.wParam);
}

void MainWindow::ProcessPendingEvents() {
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

void MainWindow::RequestClose() {
  if (controller_.OnCloseRequest()) DestroyWindow(hwnd_);
}

void MainWindow::OnCommand(int id, int code) {
  switch (id) {
    case kIdCommand1:
      if (code == BN_CLICKED) controller_.OnStartClicked();
      return;
    case kIdCommand3:
      if (code == BN_CLICKED) RequestClose();
      return;
    case kIdCmdSM:
      if (code == BN_CLICKED) controller_.OnHelpClicked();
      return;
    case Command2Id(0):
      if (code == BN_CLICKED) controller_.OnListCommand(ListCommand::kLocate);
      return;
    case Command2Id(1):
      if (code == BN_CLICKED) controller_.OnListCommand(ListCommand::kSplit);
      return;
    case Command2Id(2):
      if (code == BN_CLICKED) controller_.OnStopBackClicked();
      return;
    case kIdList1:
      if (code == LBN_SELCHANGE) controller_.OnListSelectionChanged();
      return;
    case kIdText1:
      if (code == EN_CHANGE) {
        // The whole text is the box's tooltip.
        TTTOOLINFOW tool = {};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND;
        tool.hwnd = pages_[0];
        tool.uId = reinterpret_cast<UINT_PTR>(text1_);
        std::wstring text = LocationText();
        tool.lpszText = text.data();
        SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
      }
      return;
    case kIdDrive1:
      if (code == CBN_SELCHANGE) folder_lists_->OnDriveChanged();
      return;
    case RmenuId(0):
      controller_.OnListCommand(ListCommand::kLocate);
      return;
    case RmenuId(2):
      controller_.OnListCommand(ListCommand::kRemove);
      return;
    case RmenuId(4):
      controller_.OnListCommand(ListCommand::kSplit);
      return;
  }
}

LRESULT MainWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CLOSE:
      RequestClose();
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back.
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) saved_focus_ = focus;
      } else if (saved_focus_ && IsWindow(saved_focus_) && IsWindowVisible(saved_focus_)) {
        SetFocus(saved_focus_);
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      return controller_.OnCloseRequest() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wparam) DestroyWindow(hwnd_);
      return 0;
    case WM_SETCURSOR:
      if (wait_cursor_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const HDC dc = reinterpret_cast<HDC>(wparam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  try {
    return self->Handle(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the system's code; the event is dropped.
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK MainWindow::PageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The pages are containers: their controls' events belong to the window.
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::ListProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR, DWORD_PTR data) {
  if (message == WM_RBUTTONUP) {
    // List1_MouseUp with the right button; the keyboard's context-menu key does not count.
    const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
    try {
      reinterpret_cast<MainWindow*>(data)->controller_.OnListRightButtonUp();
    } catch (...) {
      // Nothing may unwind through the system's code; the event is dropped.
    }
    return result;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, ListProc, 1);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace veridune::ui
