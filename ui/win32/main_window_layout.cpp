// The window's creation: its classes, its frame, and its pages and controls at the places of
// window_layout.h.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "app/startup_values.h"
#include "ui/help/help_page.h"
#include "ui/twips.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/main_window.h"
#include "ui/win32/resource.h"

namespace veridune::ui {
namespace {

constexpr wchar_t kOwnerClass[] = L"VeriduneOwner";
// Clipped to its siblings, a control does not paint over one that lies above it. The status line,
// sent to the bottom in CreateControls, relies on this.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
// WS_GROUP makes each such control a group of its own, so the arrow keys do not walk from one
// button to the next; Tab does.
constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;
// Without SS_NOPREFIX a static control would take an ampersand, as in a file name on the status
// line, for a shortcut mark and not show it as it is.
constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;

}  // namespace

// A twip is 1/1440 inch, so at 96 dpi 15 twips make a pixel and a button 375 twips high is 25
// pixels. The dpi is the font's, so the controls keep in proportion to their text.
int MainWindow::Pixels(double twips) const { return TwipsToPixels(twips, font_.dpi()); }

// form reaches RegisterWindowClass with no size, procedure or instance set here, while owner is
// registered directly and needs all three. If form fails, owner is not registered.
bool MainWindow::RegisterClasses() {
  WNDCLASSEXW form = {};
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour passed as a brush has to be its index plus one, so that index 0 is not taken
  // for no brush.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  form.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  form.lpszClassName = kMainWindowClass;
  WNDCLASSEXW owner = {};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = DefWindowProcW;
  owner.hInstance = instance_;
  owner.lpszClassName = kOwnerClass;
  return RegisterWindowClass(form) && RegisterClassExW(&owner);
}

bool MainWindow::Create() {
  if (!RegisterClasses()) return false;
  // The owner has no size and is made without WS_VISIBLE. A window it owns gets no taskbar button
  // of its own unless it asks for one with WS_EX_APPWINDOW.
  owner_ = CreateWindowExW(0, kOwnerClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                           instance_, nullptr);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // 7200 by 3420 twips are 480 by 228 pixels at 96 dpi. AdjustWindowRectEx moves left and top
  // below zero to make room for borders and caption, so the window's size is the difference of the
  // edges, not right and bottom alone.
  RECT frame = {0, 0, Pixels(layout::kClientWidth), Pixels(layout::kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  if (!CreateWindowOfClass(ex_style, kMainWindowClass, kWindowTitle.c_str(), style, CW_USEDEFAULT,
                           CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                           owner_, 0)) {
    return false;
  }
  // The frame cannot be resized, minimised or maximised: the system menu says so too.
  if (const HMENU system = GetSystemMenu(hwnd_, FALSE)) {
    for (const UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
      // By command, since each deletion would shift the positions of the entries after it. SC_MOVE
      // and SC_CLOSE are not in the list and stay.
      DeleteMenu(system, command, MF_BYCOMMAND);
    }
  }
  CreateControls();
  // Files and folders dropped onto the window are examined (the window's rules decide when).
  DragAcceptFiles(hwnd_, TRUE);
  return true;
}

// Converts the corner and the size apart and adds them, so a page's pixel size does not depend on
// where it stands: at 96 dpi the setup page has left 12, width 453 and right 465. The handle
// returned is the parent for the page's controls.
HWND MainWindow::AddPage(PageWindow& page, int id, const layout::Place& place, bool visible) {
  const RECT pixels = {Pixels(place.left), Pixels(place.top),
                       Pixels(place.left) + Pixels(place.width),
                       Pixels(place.top) + Pixels(place.height)};
  page.Create(hwnd_, id, pixels, visible);
  return page.hwnd();
}

// For a child window the menu argument carries the control's ID, which comes back in WM_COMMAND to
// parent, the page. kChild is added here, so callers pass only what sets their control apart.
HWND MainWindow::Add(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style,
                     DWORD ex_style, int id, const layout::Place& place) {
  const HWND control =
      CreateWindowExW(ex_style, window_class, text, kChild | style, Pixels(place.left),
                      Pixels(place.top), Pixels(place.width), Pixels(place.height), parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  // The control borrows the font and does not own it, so font_ has to last as long as the
  // controls.
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.font()), FALSE);
  return control;
}

void MainWindow::CreateControls() {
  using namespace layout;
  // Pages and controls are made in the order of their tab indexes: the dialog navigation
  // follows the order of creation.
  const HWND setup = AddPage(pages_[0], kIdSetupPage, kSetupPage, true);
  const HWND results = AddPage(pages_[1], kIdResultsPage, kResultsPage, false);
  const HWND help = AddPage(pages_[2], kIdHelpPage, kHelpPage, false);

  Add(setup, L"STATIC", L"搜索位置：", kLabel, 0, kIdLocationLabel, kLocationLabel);
  const HWND drives = Add(setup, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | kTabStop, 0,
                          kIdDriveList, kDriveList);
  location_edit_ = Add(setup, WC_EDITW, L"", ES_AUTOHSCROLL | kTabStop, WS_EX_CLIENTEDGE,
                       kIdLocationEdit, kLocationEdit);
  // LBS_NOTIFY is what makes the list report selections and double clicks. LBS_NOINTEGRALHEIGHT
  // keeps the height of the layout, which the list would otherwise cut to whole lines.
  const HWND folders =
      Add(setup, WC_LISTBOXW, L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | kTabStop,
          WS_EX_CLIENTEDGE, kIdFolderList, kFolderList);
  Add(setup, WC_BUTTONW, L"开始搜索", BS_PUSHBUTTON | kTabStop, 0, kIdStartButton, kStartButton);
  Add(setup, L"STATIC", L"搜索限定：", kLabel, 0, kIdLimitLabel, kLimitLabel);
  limit_list_ = Add(setup, WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | kTabStop, 0,
                    kIdLimitList, kLimitList);
  // The order is the meaning: SearchLimitOfIndex turns the index into the limit, so the third
  // entry, index 2, is kExeAndDll. Without CBS_SORT each string is appended; a new or moved entry
  // needs the same change there.
  for (const wchar_t* entry :
       {L"仅搜索EXE文件", L"仅搜索DLL文件", L"搜索EXE和DLL文件", L"搜索所有文件"}) {
    SendMessageW(limit_list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  // A drop-down list starts with nothing selected and looks blank; index 0 is the EXE limit.
  SendMessageW(limit_list_, CB_SETCURSEL, 0, 0);
  Add(setup, WC_BUTTONW, L"退出", BS_PUSHBUTTON | kTabStop, 0, kIdExitButton, kExitButton);
  multi_extension_box_ = Add(setup, WC_BUTTONW, L"搜索多扩展名的文件", BS_AUTOCHECKBOX | kTabStop,
                             0, kIdMultiExtensionBox, kMultiExtensionBox);
  Add(setup, WC_BUTTONW, L"说明", BS_PUSHBUTTON | kTabStop, 0, kIdHelpButton, kHelpButton);
  // Ours: after every control the first form had.
  decode_box_ = Add(setup, WC_BUTTONW, L"也查找编码隐藏的程序", BS_AUTOCHECKBOX | kTabStop, 0,
                    kIdDecodeBox, kDecodeBox);

  location_tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                                  nullptr, instance_, nullptr);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  // uId is a window handle, not a number, and the tooltip subclasses that window to see the mouse
  // itself, so no messages have to be relayed to it.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  // The tooltip knows a tool by hwnd and uId together; a later change of its text has to give this
  // same pair.
  tool.hwnd = setup;
  tool.uId = reinterpret_cast<UINT_PTR>(location_edit_);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(location_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Setting a width also lets the tip wrap; without one it stays a single line. At 96 dpi this is
  // 453 pixels.
  SendMessageW(location_tip_, TTM_SETMAXTIPWIDTH, 0, Pixels(kLocationTipWidth));

  Add(results, L"STATIC", L"搜索到的文件：", kLabel, 0, kIdResultsLabel, kResultsLabel);
  results_list_ =
      Add(results, WC_LISTBOXW, L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | kTabStop,
          WS_EX_CLIENTEDGE, kIdResultsList, kResultsList);
  ControlSubclass<MainWindow, &MainWindow::HandleListMessage>::Attach(results_list_, this);
  locate_button_ = Add(results, WC_BUTTONW, L"定位原文件", BS_PUSHBUTTON | kTabStop, 0,
                       kIdLocateButton, kLocateButton);
  split_button_ = Add(results, WC_BUTTONW, L"文件分解", BS_PUSHBUTTON | kTabStop, 0, kIdSplitButton,
                      kSplitButton);
  // One button for two actions: OnStopBackClicked stops a running walk or goes back to the setup
  // page, judging by walking_ and not by the caption.
  stop_back_button_ = Add(results, WC_BUTTONW, L"停止", BS_PUSHBUTTON | kTabStop, 0,
                          kIdStopBackButton, kStopBackButton);
  // Both act on the selected file, so they wait for OnListSelectionChanged to enable them.
  EnableWindow(locate_button_, FALSE);
  EnableWindow(split_button_, FALSE);
  status_line_ = Add(results, L"STATIC", L"", kLabel, 0, kIdStatusLine, kStatusLine);
  status_line_least_height_ = Pixels(kStatusLine.height);
  // OnFilesDropped puts these same words back, to look like a start with names on the command
  // line; keep the two alike.
  count_label_ = Add(results, L"STATIC", L"没有找到捆绑的文件", SS_RIGHT | SS_NOPREFIX, 0,
                     kIdCountLabel, kCountLabel);
  // The strip's corners, each converted on its own.
  strip_.Create(results, kIdProgressStrip,
                {Pixels(kProgressStrip.left), Pixels(kProgressStrip.top),
                 Pixels(kProgressStrip.left + kProgressStrip.width),
                 Pixels(kProgressStrip.top + kProgressStrip.height)},
                font_.font());
  // The status line grows downward behind the strip and the buttons.
  SetWindowPos(status_line_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The callback writes to location_edit_ through this, so the edit has to exist before the lists
  // are filled.
  folder_lists_ =
      std::make_unique<FolderLists>(drives, folders, [this](const std::wstring& folder) {
        SetWindowTextW(location_edit_, folder.c_str());  // the folder list's change and click
      });
  folder_lists_->Fill();
  SetWindowTextW(location_edit_, L"");  // the box starts empty whatever folder the list shows

  help_ = std::make_unique<HelpPage>(help, font_.font(), font_.dpi(), kWindowTitle);

  // Attached to no window, the menu is not destroyed along with one; it lasts until DestroyMenu or
  // the end of the process.
  results_menu_ = CreatePopupMenu();
  AppendMenuW(results_menu_, MF_STRING, kIdMenuLocate, L"定位原文件");
  AppendMenuW(results_menu_, MF_SEPARATOR, kIdMenuFirstSeparator, nullptr);
  AppendMenuW(results_menu_, MF_STRING, kIdMenuRemove, L"从列表中删除");
  AppendMenuW(results_menu_, MF_SEPARATOR, kIdMenuSecondSeparator, nullptr);
  AppendMenuW(results_menu_, MF_STRING, kIdMenuSplit, L"文件分解");
  AppendMenuW(results_menu_, MF_SEPARATOR, kIdMenuThirdSeparator, nullptr);
  AppendMenuW(results_menu_, MF_STRING, kIdMenuProperties, L"属性");
  AppendMenuW(results_menu_, MF_SEPARATOR, kIdMenuFourthSeparator, nullptr);
  AppendMenuW(results_menu_, MF_STRING, kIdMenuExport, L"导出列表");
}

}  // namespace veridune::ui
