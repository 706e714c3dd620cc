/*
 * Runs a HelpPage inside real windows and checks it through window places, pixels and the state of
 * its scroll rules. A test calls Make to build the windows, usually Open to start the page, and
 * then acts on it with sent messages. The tests run no message loop, so scrolling advances through
 * the WM_TIMER messages they send themselves and does not depend on real time.
 */
#include "ui/help/help_page.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "ui/help/help_ids.h"
#include "ui/twips.h"

namespace veridune::ui {
namespace {

// Counted outside the fixture because HostProc has no pointer to it; Make sets it back to 0 for
// each test.
int close_requests = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // The close is counted but not carried out, so the window stays alive until TearDown.
    ++close_requests;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A top-level window with a help page of the given height (twips) and the help page inside it.
class HelpPageTest : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, as page height and DPI differ between tests. An ASSERT
  // that fails here leaves Make only, not the test that called it.
  void Make(int page_height_twips, int dpi = 96) {
    // Set before anything is created, because Px reads it for the sizes below.
    dpi_ = dpi;
    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof host_class;
    host_class.lpfnWndProc = HostProc;
    host_class.hInstance = GetModuleHandleW(nullptr);
    host_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    host_class.lpszClassName = L"HelpPageTestHost";
    // When an earlier test in the same process has registered the class, this call fails and the
    // class already there is used.
    RegisterClassExW(&host_class);
    window_ = CreateWindowExW(0, host_class.lpszClassName, L"Veridune\uFF1A",
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, Px(7400), Px(4200),
                              nullptr, nullptr, host_class.hInstance, nullptr);
    ASSERT_NE(window_, nullptr) << "no display for windows";
    page_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, Px(180),
                            Px(120), Px(6795), Px(page_height_twips), window_, nullptr,
                            host_class.hInstance, nullptr);
    help_ = std::make_unique<HelpPage>(page_, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
                                       dpi, L"Veridune\uFF1A");
    ASSERT_TRUE(help_->ok());
    ShowWindow(window_, SW_SHOWNA);
    close_requests = 0;
  }

  void TearDown() override {
    // The HelpPage goes while its parent windows still exist; DestroyWindow then takes the page
    // window along with the host.
    help_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  int Px(double twips) const { return TwipsToPixels(twips, dpi_); }

  // The place of a control in its parent's client area, in pixels.
  static RECT PlaceOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // The rectangle is passed as two points, top left and bottom right, and converted from screen
    // coordinates to those of the parent.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // Notes the text's place and the timer's state at the very moment the page would be shown, which
  // cannot be seen after Open has returned.
  void Open() {
    help_->Open([this] {
      ++shown_;
      top_when_shown_ = PlaceOf(help_->text_picture()).top;
      timer_when_shown_ = TimerRunning();
    });
  }
  // A sent message is handled before the call returns, so a test can check the new position
  // straight away.
  void Tick() { SendMessageW(help_->text_picture(), WM_TIMER, kIdHelpScrollTimer, 0); }
  // The index follows the order on the bar: 0 is faster, 1 is slower and 2 goes back.
  void Click(int index) {
    SendDlgItemMessageW(help_->button_bar(), kIdHelpBarButtons[index], BM_CLICK, 0, 0);
  }
  int TextTop() const { return PlaceOf(help_->text_picture()).top; }
  bool TimerRunning() const {
    // KillTimer fails when there is no such timer; a running one is set again at once.
    if (!KillTimer(help_->text_picture(), kIdHelpScrollTimer)) return false;
    // The probe replaces a running timer's interval with 100 seconds. That does not disturb the
    // tests, as each tick sets the interval from the current speed again.
    SetTimer(help_->text_picture(), kIdHelpScrollTimer, 100000, nullptr);
    return true;
  }

  int dpi_ = 96;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
  std::unique_ptr<HelpPage> help_;
  int shown_ = 0;
  // This and the next field start with values the tests do not expect, so a callback that never
  // ran cannot pass for a correct one.
  int top_when_shown_ = -1;
  bool timer_when_shown_ = true;
};

class HelpPagePlacesTest : public HelpPageTest,
                           public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(HelpPagePlacesTest, ControlsSitAsLaidOutWithTheBarOnThePageBottomInFront) {
  const auto [page_height, dpi] = GetParam();
  Make(page_height, dpi);
  const RECT text = PlaceOf(help_->text_picture());
  EXPECT_EQ(text.left, 0);
  EXPECT_EQ(text.top, 0);
  EXPECT_EQ(text.right, Px(6735));
  EXPECT_EQ(text.bottom, Px(2895));
  EXPECT_EQ(GetDlgCtrlID(help_->text_picture()), kIdHelpText);

  RECT page{};
  GetClientRect(page_, &page);
  const RECT bar = PlaceOf(help_->button_bar());
  // The bar is placed from the page's bottom edge, not at a fixed top. At 96 DPI a page of 3255
  // twips is 217 pixels high and the bar 33, so its top is at 184.
  EXPECT_EQ(bar.bottom, page.bottom);
  EXPECT_EQ(bar.bottom - bar.top, Px(495));
  EXPECT_EQ(bar.right - bar.left, Px(6795));
  EXPECT_EQ(GetDlgCtrlID(help_->button_bar()), kIdHelpButtonBar);

  const wchar_t* captions[] = {L"加快显示速度", L"减慢显示速度", L"返回"};
  const int lefts[] = {2640, 4140, 5760};
  for (int i = 0; i < 3; ++i) {
    HWND button = GetDlgItem(help_->button_bar(), kIdHelpBarButtons[i]);
    ASSERT_NE(button, nullptr);
    wchar_t caption[32] = {};
    GetWindowTextW(button, caption, 32);
    EXPECT_STREQ(caption, captions[i]);
    EXPECT_EQ(PlaceOf(button).left, Px(lefts[i]));
    EXPECT_EQ(PlaceOf(button).top, Px(120));
  }

  // Once drawn, the text reaches under the bar, and the bar stays in front of it.
  Open();
  EXPECT_GT(PlaceOf(help_->text_picture()).bottom, page.bottom);
  const POINT in_bar{10, bar.top + 2};
  // The point lies in both the bar and the enlarged text. The call returns the frontmost child
  // there, so it reveals the stacking order.
  EXPECT_EQ(ChildWindowFromPointEx(page_, in_bar, CWP_SKIPINVISIBLE), help_->button_bar());
}

INSTANTIATE_TEST_SUITE_P(PageHeightsAndDpis, HelpPagePlacesTest,
                         ::testing::Values(std::pair{3255, 96}, std::pair{3420, 96},
                                           std::pair{3255, 144}));

TEST_F(HelpPageTest, OpeningDrawsOnceAndEveryOpeningStartsFromTheTopAtTheStartingSpeed) {
  Make(3255);
  EXPECT_EQ(help_->drawings(), 0);
  Open();
  EXPECT_EQ(help_->drawings(), 1);
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(top_when_shown_, 0);
  EXPECT_FALSE(timer_when_shown_);
  EXPECT_TRUE(TimerRunning());
  const RECT drawn = PlaceOf(help_->text_picture());

  Click(0);
  // One faster click makes the step 18 twips, so 40 ticks move the text 720 twips, or 48 pixels at
  // 96 DPI. That is plainly away from the top before the second opening.
  for (int i = 0; i < 40; ++i) Tick();
  EXPECT_LT(TextTop(), 0);
  help_->Stop();
  EXPECT_FALSE(TimerRunning());

  Open();
  // Still 1: the second opening reuses the picture, so only the place, speed and timer start
  // afresh.
  EXPECT_EQ(help_->drawings(), 1);
  EXPECT_EQ(shown_, 2);
  EXPECT_EQ(top_when_shown_, 0);
  EXPECT_FALSE(timer_when_shown_);
  EXPECT_EQ(TextTop(), 0);
  EXPECT_EQ(PlaceOf(help_->text_picture()).bottom, drawn.bottom);
  EXPECT_EQ(help_->rules().speed(), kStartSpeed);
  EXPECT_TRUE(TimerRunning());
}

// The loose limits also accept letter edges that font smoothing has blended a little with the
// background.
bool IsGreen(COLORREF c) { return GetGValue(c) > 200 && GetRValue(c) < 60 && GetBValue(c) < 60; }
bool IsDark(COLORREF c) { return GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96; }

TEST_F(HelpPageTest, ShowsGreenTitleOnTheBlackBannerAndDarkBodyTextOnTheButtonFace) {
  Make(3255);
  Open();
  UpdateWindow(window_);
  HDC dc = GetDC(help_->text_picture());
  const int middle = Px(6735) / 2;
  int green_in_banner = 0;
  int dark_in_body = 0;
  for (int y = 0; y < Px(1200); ++y) {
    for (int x = middle - 60; x < middle + 60; ++x) green_in_banner += IsGreen(GetPixel(dc, x, y));
  }
  // 1500 twips are 100 pixels, so this point lies left of the 120-pixel strip searched for the
  // title but still on the banner.
  const COLORREF banner_left = GetPixel(dc, middle - Px(1500), Px(200));
  const COLORREF beside_banner = GetPixel(dc, 2, Px(200));
  // The rows end at 2700 twips, pixel 180, just above the button bar that begins at pixel 184.
  for (int y = Px(2000); y < Px(2700); ++y) {
    for (int x = 0; x < Px(6735); ++x) dark_in_body += IsDark(GetPixel(dc, x, y));
  }
  const COLORREF left_margin = GetPixel(dc, 2, Px(2200));
  ReleaseDC(help_->text_picture(), dc);
  EXPECT_GT(green_in_banner, 50);
  EXPECT_EQ(banner_left, RGB(0, 0, 0));
  EXPECT_EQ(beside_banner, GetSysColor(COLOR_BTNFACE));
  EXPECT_GT(dark_in_body, 500);
  EXPECT_EQ(left_margin, GetSysColor(COLOR_BTNFACE));
}

TEST_F(HelpPageTest, SmallStepsAddUpToWholePixels) {
  Make(3255);
  Open();
  // Five slower clicks bring the step to its lower limit of 5. The ticks then give -5, -10 and
  // finally -30 twips, shown as 0, -1 and -2 pixels. Rounding each step by itself would leave the
  // text standing still.
  for (int i = 0; i < 5; ++i) Click(1);  // 5 twips a step: a third of a pixel at 96 DPI
  ASSERT_EQ(help_->rules().speed().step_twips, 5);
  Tick();
  EXPECT_EQ(TextTop(), 0);
  Tick();
  EXPECT_EQ(TextTop(), -1);
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(TextTop(), -2);
}

TEST_F(HelpPageTest, TextComesBackFromUnderTheBarOnceItHasLeftThePage) {
  Make(3255);
  Open();
  for (int i = 0; i < 24; ++i) Click(0);  // 1000 twips a step
  // The text's top is still 0 here, so its bottom is also its height.
  const int height = PlaceOf(help_->text_picture()).bottom;
  int ticks = 0;
  // Only the wrap makes the top positive, so that ends the loop; the limit of 1000 ticks stops a
  // text that never wraps from hanging the test.
  while (TextTop() <= 0 && ticks < 1000) {
    Tick();
    ++ticks;
  }
  RECT page{};
  GetClientRect(page_, &page);
  const RECT bar = PlaceOf(help_->button_bar());
  // The tag holds the body's line height as text. The wrapped picture starts that far above the
  // page's bottom, which is behind the bar.
  const double g = LeadingNumber(help_->rules().tag());
  EXPECT_GT(g, 0);
  EXPECT_EQ(TextTop(), Px(3255 - g));
  EXPECT_GT(TextTop(), bar.top);  // under the bar
  EXPECT_EQ(PlaceOf(help_->text_picture()).bottom - TextTop(), height);
  const POINT in_bar{10, TextTop() + 1};
  EXPECT_EQ(ChildWindowFromPointEx(page_, in_bar, CWP_SKIPINVISIBLE), help_->button_bar());
  Tick();
  EXPECT_LT(TextTop(), Px(3255 - g));
}

TEST_F(HelpPageTest, MouseButtonsOnTheTextAndTheBarButtonsChangeTheSpeed) {
  Make(3255);
  Open();
  HWND text = help_->text_picture();
  SendMessageW(text, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(help_->rules().speed(), ApplySpeedRule(kStartSpeed, kLeftButton));
  SendMessageW(text, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(help_->rules().speed(), ApplySpeedRule(kStartSpeed, kLeftButton));
  Click(0);
  SendMessageW(text, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
  Click(1);
  // The presses were left, faster, right and slower, hence 1, 1, 2, 2; the middle button adds
  // nothing. Applying the rule in the same order gives the same rounding, so the speeds can be
  // compared exactly.
  const ScrollSpeed expected =
      ApplySpeedRule(ApplySpeedRule(ApplySpeedRule(ApplySpeedRule(kStartSpeed, 1), 1), 2), 2);
  EXPECT_EQ(help_->rules().speed(), expected);
  EXPECT_EQ(close_requests, 0);
}

TEST_F(HelpPageTest, BackButtonAsksTheTopLevelWindowToClose) {
  Make(3255);
  Open();
  Click(2);
  // The count is already 1 with no message loop having run, so the request reaches the host during
  // the click.
  EXPECT_EQ(close_requests, 1);
  EXPECT_EQ(help_->rules().speed(), kStartSpeed);
}

}  // namespace
}  // namespace veridune::ui
