/*
 * Shows the help text as a picture drawn once into a memory bitmap, on a child window that scrolls
 * by being moved under a fixed button bar. DrawHelpText lays out and draws the bitmap, and
 * PaintText copies from it. Mouse clicks, bar buttons and timer ticks are passed to rules_, while
 * the methods here do the window work of moving, timing and measuring. Positions are held in twips
 * and become pixels only at the calls into Windows.
 */
#include "ui/help/help_page.h"

#include <utility>

#include "ui/help/gdi_text.h"
#include "ui/help/help_ids.h"
#include "ui/help/help_layout.h"
#include "ui/help/help_text.h"
#include "ui/twips.h"

namespace veridune::ui {
namespace {

const wchar_t kTextClass[] = L"VeriduneHelpText";
const wchar_t kBarClass[] = L"VeriduneHelpBar";

struct ButtonPlace {
  const wchar_t* caption;
  int left, top, width, height;  // twips, in the bar
};
// The order must match kIdHelpBarButtons: the constructor pairs the two by index, and OnBarButton
// acts on the same index.
constexpr ButtonPlace kButtons[] = {
    {L"加快显示速度", 2640, 120, 1455, 315},
    {L"减慢显示速度", 4140, 120, 1455, 315},
    {L"返回", 5760, 120, 975, 315},
};

}  // namespace

// The class gets no background brush, because PaintText covers the whole area itself. Sizes are in
// pixels, and the result is false if either the class or the window cannot be made.
bool HelpPage::TextPicture::Create(HWND parent, int width, int height) {
  WNDCLASSEXW text{};
  text.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  text.lpszClassName = kTextClass;
  return RegisterWindowClass(text) &&
         CreateWindowOfClass(0, kTextClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                             width, height, parent, kIdHelpText) != nullptr;
}

// WS_EX_CONTROLPARENT lets Tab navigation reach the buttons inside the bar, and WS_CLIPCHILDREN
// keeps the bar's background from being painted over them.
bool HelpPage::ButtonBar::Create(HWND parent, int top, int width, int height) {
  WNDCLASSEXW bar{};
  bar.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  bar.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  bar.lpszClassName = kBarClass;
  return RegisterWindowClass(bar) &&
         CreateWindowOfClass(WS_EX_CONTROLPARENT, kBarClass, L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, top,
                             width, height, parent, kIdHelpButtonBar) != nullptr;
}

HelpPage::HelpPage(HWND page, HFONT window_font, int dpi, std::wstring window_title)
    : page_(page),
      window_font_(window_font),
      dpi_(dpi),
      window_title_(std::move(window_title)),
      picture_height_(2895) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto px = [dpi](double twips) { return TwipsToPixels(twips, dpi); };

  text_.Create(page, px(6735), px(2895));
  bar_.Create(page, px(2760), px(6795), px(495));
  // Without both controls no buttons are made, and Open and Stop do nothing.
  if (!ok()) return;
  // Converting back from whole pixels makes the height agree with the window as created, since
  // 2895 twips need not be a whole number of pixels. At 96 dpi it is exactly 193.
  picture_height_ = PixelsToTwips(px(2895), dpi);

  for (int i = 0; i < 3; ++i) {
    const ButtonPlace& b = kButtons[i];
    // For a child window the menu argument carries the control ID. The bar is the parent, so
    // clicks arrive in ButtonBar::HandleMessage.
    HWND button = CreateWindowExW(
        0, L"BUTTON", b.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, px(b.left),
        px(b.top), px(b.width), px(b.height), bar_.hwnd(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdHelpBarButtons[i])), instance, nullptr);
    if (window_font_ != nullptr)
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);
  }

  // The bar sits on the page's bottom edge, whatever the page's height, in front of the text.
  RECT page_rect{};
  GetClientRect(page_, &page_rect);
  RECT bar_rect{};
  GetClientRect(bar_.hwnd(), &bar_rect);
  // A client rectangle starts at 0, so its bottom is its height, and the difference is the top
  // that puts the bar on the page's lower edge.
  SetWindowPos(bar_.hwnd(), HWND_TOP, 0, page_rect.bottom - bar_rect.bottom, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
}

HelpPage::~HelpPage() {
  // The two controls go with their objects, after the timer.
  if (text_.hwnd() != nullptr) KillTimer(text_.hwnd(), kIdHelpScrollTimer);
  // A bitmap cannot be deleted while it is selected into a device context, so the original goes
  // back first, then the context is deleted and the image last.
  if (image_dc_ != nullptr) {
    if (original_bitmap_ != nullptr) SelectObject(image_dc_, original_bitmap_);
    DeleteDC(image_dc_);
  }
  if (image_ != nullptr) DeleteObject(image_);
}

void HelpPage::Open(const std::function<void()>& show_page) {
  if (ok()) rules_.Open(show_page);
}

void HelpPage::Stop() {
  if (ok()) rules_.Stop();
}

// Draws the whole page into image_dc_, resizes the picture window to fit and returns the height of
// one text line in twips. The window's present client size sets the width and the starting height
// of the layout.
double HelpPage::DrawHelpText() {
  ++drawings_;
  RECT client{};
  GetClientRect(text_.hwnd(), &client);
  HDC screen = GetDC(text_.hwnd());
  image_dc_ = CreateCompatibleDC(screen);
  double line_height = 0;
  {
    // Measuring on the context that is drawn on keeps the sizes true to the output. The inner
    // block ends this object's life while image_dc_ still exists, so it can put back the original
    // font and delete its own.
    GdiHelpTextMetrics measure(image_dc_, FaceOf(window_font_), dpi_);
    const HelpDrawing drawing =
        LayOutHelp(PixelsToTwips(client.right, dpi_), PixelsToTwips(client.bottom, dpi_),
                   HelpTitle(window_title_), measure);
    auto px = [this](double twips) { return TwipsToPixels(twips, dpi_); };
    const int width = client.right;
    const int height = px(drawing.height);
    // Without a kept image (out of memory) the picture shows its plain back colour.
    image_ = CreateCompatibleBitmap(screen, width, height);
    // The bitmap is made from the screen's context because a new memory context holds a monochrome
    // one, and a bitmap compatible with that would have no colours. The replaced bitmap is kept
    // for the destructor.
    if (image_ != nullptr) original_bitmap_ = SelectObject(image_dc_, image_);
    const RECT all{0, 0, width, height};
    FillRect(image_dc_, &all, GetSysColorBrush(COLOR_BTNFACE));

    // Both corners lie inside the box.
    const RECT box{px(drawing.banner.x1), px(drawing.banner.y1), px(drawing.banner.x2) + 1,
                   px(drawing.banner.y2) + 1};
    // FillRect leaves out the right and bottom edges, which the added pixel on x2 and y2 makes up
    // for.
    FillRect(image_dc_, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    // Without this each text would be drawn on a filled background, which would show as a block on
    // the black banner.
    SetBkMode(image_dc_, TRANSPARENT);
    for (const PlacedText& text : drawing.texts) {
      // The layout has already measured with this font, so Select normally finds it ready made.
      measure.Select(text.font);
      SetTextColor(image_dc_, static_cast<COLORREF>(text.colour));
      TextOutW(image_dc_, px(text.x), px(text.y), text.text.data(),
               static_cast<int>(text.text.size()));
    }
    picture_height_ = drawing.height;
    line_height = drawing.line_height;
    // The window takes the bitmap's size, so both share the same coordinates when painting. Its
    // position is left alone, which keeps top_pixels_ true.
    SetWindowPos(text_.hwnd(), nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ReleaseDC(text_.hwnd(), screen);
  // No erase is asked for, since the repaint covers everything.
  InvalidateRect(text_.hwnd(), nullptr, FALSE);
  return line_height;
}

double HelpPage::PageHeight() const {
  RECT page_rect{};
  GetClientRect(page_, &page_rect);
  return PixelsToTwips(page_rect.bottom, dpi_);
}

void HelpPage::MovePicture(double top) {
  // The top is kept in twips by the rules; the picture moves once it reaches a new pixel.
  const int pixels = TwipsToPixels(top, dpi_);
  // Steps smaller than a pixel add up in the caller's value, not here: at 96 dpi a pixel is 15
  // twips, so slow scrolling makes many calls that end here.
  if (pixels == top_pixels_) return;
  top_pixels_ = pixels;
  SetWindowPos(text_.hwnd(), nullptr, 0, pixels, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HelpPage::StartTimer(int interval_ms) {
  // Setting a timer with the same window and ID replaces the running one, so a new interval needs
  // no stop first. With no callback the ticks arrive as WM_TIMER in TextPicture::HandleMessage.
  SetTimer(text_.hwnd(), kIdHelpScrollTimer, interval_ms, nullptr);
}

// A WM_TIMER already in the queue is not taken back, so one more tick can still arrive.
void HelpPage::StopTimer() { KillTimer(text_.hwnd(), kIdHelpScrollTimer); }

void HelpPage::PaintText() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it Windows would go on sending WM_PAINT.
  HDC dc = BeginPaint(text_.hwnd(), &paint);
  if (image_ != nullptr) {
    const RECT& r = paint.rcPaint;
    // Only the part that needs painting is copied, from the same place in the bitmap.
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, image_dc_, r.left, r.top,
           SRCCOPY);
  } else {
    FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(text_.hwnd(), &paint);
}

// The first two buttons act as a left and a right click on the picture, so both ways of changing
// the speed share one rule. The third asks the top-level window to close, just as its own close
// button would.
void HelpPage::OnBarButton(int index) {
  if (index == 0) rules_.MouseDown(kLeftButton);
  if (index == 1) rules_.MouseDown(kRightButton);
  if (index == 2) SendMessageW(GetAncestor(page_, GA_ROOT), WM_CLOSE, 0, 0);
}

LRESULT HelpPage::TextPicture::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      page_.PaintText();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as done, so the picture does not flicker between an erase and the
      // copy as it moves.
      return 1;
    case WM_TIMER:
      if (wparam == kIdHelpScrollTimer) page_.rules_.Tick();
      return 0;
    case WM_LBUTTONDOWN:
      page_.rules_.MouseDown(kLeftButton);
      return 0;
    case WM_RBUTTONDOWN:
      page_.rules_.MouseDown(kRightButton);
      return 0;
    case WM_MBUTTONDOWN:
      page_.rules_.MouseDown(kMiddleButton);
      return 0;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

LRESULT HelpPage::ButtonBar::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // BN_CLICKED comes from the keyboard as well as the mouse. The low word of wparam holds the
  // button's ID, which is turned into its place on the bar; other commands go on to the default
  // handling.
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    for (int index = 0; index < 3; ++index) {
      if (LOWORD(wparam) == kIdHelpBarButtons[index]) {
        page_.OnBarButton(index);
        return 0;
      }
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace veridune::ui
