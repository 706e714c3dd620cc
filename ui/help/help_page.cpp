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
constexpr ButtonPlace kButtons[] = {
    {L"加快显示速度", 2640, 120, 1455, 315},
    {L"减慢显示速度", 4140, 120, 1455, 315},
    {L"返回", 5760, 120, 975, 315},
};

// The page object rides along from CreateWindowExW to every later message.
HelpPage* PageOf(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<HelpPage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

void HelpPage::RegisterClasses(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSEXW text{};
    text.cbSize = sizeof text;
    text.lpfnWndProc = &HelpPage::TextProc;
    text.hInstance = instance;
    text.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    text.lpszClassName = kTextClass;
    RegisterClassExW(&text);
    WNDCLASSEXW bar{};
    bar.cbSize = sizeof bar;
    bar.lpfnWndProc = &HelpPage::BarProc;
    bar.hInstance = instance;
    bar.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    bar.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    bar.lpszClassName = kBarClass;
    RegisterClassExW(&bar);
    return true;
  }();
  (void)registered;
}

HelpPage::HelpPage(HWND page, HFONT window_font, int dpi, std::wstring window_title)
    : page_(page),
      window_font_(window_font),
      dpi_(dpi),
      window_title_(std::move(window_title)),
      picture_height_(2895) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClasses(instance);
  auto px = [dpi](double twips) { return TwipsToPixels(twips, dpi); };

  text_ =
      CreateWindowExW(0, kTextClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, px(6735),
                      px(2895), page, reinterpret_cast<HMENU>(kIdPicSM), instance, this);
  bar_ = CreateWindowExW(WS_EX_CONTROLPARENT, kBarClass, L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, px(2760),
                         px(6795), px(495), page, reinterpret_cast<HMENU>(kIdPicture4), instance,
                         this);
  if (!ok()) return;
  picture_height_ = PixelsToTwips(px(2895), dpi);

  for (int i = 0; i < 3; ++i) {
    const ButtonPlace& b = kButtons[i];
    HWND button = CreateWindowExW(
        0, L"BUTTON", b.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, px(b.left),
        px(b.top), px(b.width), px(b.height), bar_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Command4Id(i))), instance, nullptr);
    if (window_font_ != nullptr)
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(window_font_), FALSE);
  }

  // The bar sits on the page's bottom edge, whatever the page's height, in front of the text.
  RECT page_rect{};
  GetClientRect(page_, &page_rect);
  RECT bar_rect{};
  GetClientRect(bar_, &bar_rect);
  SetWindowPos(bar_, HWND_TOP, 0, page_rect.bottom - bar_rect.bottom, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
}

HelpPage::~HelpPage() {
  for (HWND control : {text_, bar_}) {
    if (control != nullptr && IsWindow(control)) {
      if (control == text_) KillTimer(text_, kIdTimer1);
      SetWindowLongPtrW(control, GWLP_USERDATA, 0);
      DestroyWindow(control);
    }
  }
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

double HelpPage::DrawHelpText() {
  ++drawings_;
  RECT client{};
  GetClientRect(text_, &client);
  HDC screen = GetDC(text_);
  image_dc_ = CreateCompatibleDC(screen);
  double line_height = 0;
  {
    GdiTextMeasure measure(image_dc_, FaceOf(window_font_), dpi_);
    const HelpDrawing drawing =
        LayOutHelp(PixelsToTwips(client.right, dpi_), PixelsToTwips(client.bottom, dpi_),
                   HelpTitle(window_title_), measure);
    auto px = [this](double twips) { return TwipsToPixels(twips, dpi_); };
    const int width = client.right;
    const int height = px(drawing.height);
    // Without a kept image (out of memory) the picture shows its plain back colour.
    image_ = CreateCompatibleBitmap(screen, width, height);
    if (image_ != nullptr) original_bitmap_ = SelectObject(image_dc_, image_);
    const RECT all{0, 0, width, height};
    FillRect(image_dc_, &all, GetSysColorBrush(COLOR_BTNFACE));

    // Both corners lie inside the box.
    const RECT box{px(drawing.banner.x1), px(drawing.banner.y1), px(drawing.banner.x2) + 1,
                   px(drawing.banner.y2) + 1};
    FillRect(image_dc_, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    SetBkMode(image_dc_, TRANSPARENT);
    for (const PlacedText& text : drawing.texts) {
      measure.Select(text.font);
      SetTextColor(image_dc_, static_cast<COLORREF>(text.colour));
      TextOutW(image_dc_, px(text.x), px(text.y), text.text.data(),
               static_cast<int>(text.text.size()));
    }
    picture_height_ = drawing.height;
    line_height = drawing.line_height;
    SetWindowPos(text_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ReleaseDC(text_, screen);
  InvalidateRect(text_, nullptr, FALSE);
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
  if (pixels == top_pixels_) return;
  top_pixels_ = pixels;
  SetWindowPos(text_, nullptr, 0, pixels, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HelpPage::StartTimer(int interval_ms) { SetTimer(text_, kIdTimer1, interval_ms, nullptr); }

void HelpPage::StopTimer() { KillTimer(text_, kIdTimer1); }

void HelpPage::PaintText() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(text_, &paint);
  if (image_ != nullptr) {
    const RECT& r = paint.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, image_dc_, r.left, r.top,
           SRCCOPY);
  } else {
    FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  }
  EndPaint(text_, &paint);
}

void HelpPage::OnCommand4(int index) {
  if (index == 0) rules_.MouseDown(kLeftButton);
  if (index == 1) rules_.MouseDown(kRightButton);
  if (index == 2) SendMessageW(GetAncestor(page_, GA_ROOT), WM_CLOSE, 0, 0);
}

LRESULT CALLBACK HelpPage::TextProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HelpPage* self = PageOf(window, message, lparam);
  if (self != nullptr) {
    try {
      switch (message) {
        case WM_PAINT:
          self->PaintText();
          return 0;
        case WM_ERASEBKGND:
          return 1;
        case WM_TIMER:
          if (wparam == kIdTimer1) self->rules_.Tick();
          return 0;
        case WM_LBUTTONDOWN:
          self->rules_.MouseDown(kLeftButton);
          return 0;
        case WM_RBUTTONDOWN:
          self->rules_.MouseDown(kRightButton);
          return 0;
        case WM_MBUTTONDOWN:
          self->rules_.MouseDown(kMiddleButton);
          return 0;
      }
    } catch (...) {
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK HelpPage::BarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HelpPage* self = PageOf(window, message, lparam);
  if (self != nullptr && message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    const int index = LOWORD(wparam) - kIdCommand4;
    if (index >= 0 && index < 3) {
      try {
        self->OnCommand4(index);
      } catch (...) {
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace veridune::ui
