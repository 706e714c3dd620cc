// How the help text moves: its speed, one scroll step, and what an opening resets.
// Pure: the controls are reached through HelpView, so the rules are tested without a window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veridune::ui {

struct ScrollSpeed {
  double interval_ms = 100;  // time between two steps, kept within 10..1000
  double step_twips = 15;    // distance of one step, kept within 5..1000
  bool operator==(const ScrollSpeed&) const = default;
};

inline constexpr ScrollSpeed kStartSpeed{100, 15};
inline constexpr int kOpeningPauseMs = 2000;

// Mouse buttons as the picture reports them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

// The left button makes the text faster (interval x 0.8, step x 1.2), the right one slower
// (the reverse); any other button changes nothing. Then, in this order: interval at most
// 1000, step at most 1000, interval at least 10, step at least 5.
ScrollSpeed ApplySpeedRule(ScrollSpeed speed, int button);

// The timer's interval for a speed: the nearest whole millisecond, halves to even.
int TimerInterval(double interval_ms);

// The top after one step. Once the whole picture has left the page at the top, the text comes
// back in from the page's bottom edge, one body line height (line_height) above it.
double NextTop(double top, double step, double picture_height, double page_height,
               double line_height);

// The number at the start of a text, 0 when there is none (" 180abc" gives 180).
double LeadingNumber(std::wstring_view text);

// What the rules need of the controls that show the help page.
class HelpView {
 public:
  virtual ~HelpView() = default;
  // Draws the whole help text into the picture, which keeps it; answers the body line height g.
  virtual double DrawHelpText() = 0;
  // The picture's height, and the page's (twips).
  virtual double PictureHeight() const = 0;
  virtual double PageHeight() const = 0;
  // Places the picture's top relative to the page (twips; negative: moved up).
  virtual void MovePicture(double top) = 0;
  // Sets the scroll timer's interval and starts it (or keeps it running at the new interval).
  virtual void StartTimer(int interval_ms) = 0;
  virtual void StopTimer() = 0;
};

class HelpPageRules {
 public:
  explicit HelpPageRules(HelpView& view) : view_(view) {}

  // Draws the text unless an earlier opening did, resets speed and position, lets show_page
  // switch the pages, then starts the timer with a pause before the first step.
  void Open(const std::function<void()>& show_page);
  // One tick of the timer: the interval follows the speed, the text moves one step.
  void Tick();
  // A mouse button pressed on the text.
  void MouseDown(int button);
  void Stop() { view_.StopTimer(); }

  // Empty until the text has been drawn; then the body line height, as a decimal number.
  const std::wstring& tag() const { return tag_; }
  ScrollSpeed speed() const { return speed_; }
  double top() const { return top_; }

 private:
  HelpView& view_;
  std::wstring tag_;
  ScrollSpeed speed_ = kStartSpeed;
  double top_ = 0;
};

}  // namespace veridune::ui
