/*
 * Decides where the help text stands and how fast it scrolls, acting on the page through HelpView.
 * Open resets speed and position and starts the timer; each Tick sets the timer again from the
 * current speed and moves the picture. MouseDown changes the speed alone, so a click takes effect
 * at the next Tick.
 */
#include "ui/help/help_scroll.h"

#include <charconv>
#include <cmath>
#include <string>

#include "app/startup_values.h"

namespace veridune::ui {

// The factors do not cancel out: from 100 ms and 15 twips, left gives 80 and 18, and right after
// it 96 and 14.4.
ScrollSpeed ApplySpeedRule(ScrollSpeed speed, int button) {
  if (button == kLeftButton) {
    speed.interval_ms *= 0.8;
    speed.step_twips *= 1.2;
  } else if (button == kRightButton) {
    speed.interval_ms *= 1.2;
    speed.step_twips *= 0.8;
  }
  if (speed.interval_ms > 1000) speed.interval_ms = 1000;
  if (speed.step_twips > 1000) speed.step_twips = 1000;
  if (speed.interval_ms < 10) speed.interval_ms = 10;
  if (speed.step_twips < 5) speed.step_twips = 5;
  return speed;
}

int TimerInterval(double interval_ms) { return static_cast<int>(RoundHalfEven(interval_ms)); }

double NextTop(double top, double step, double picture_height, double page_height,
               double line_height) {
  // The test is strict: at height 300 and step 15, a top of -285 goes to -300, and the step after
  // that wraps.
  top -= step;
  if (top < -picture_height) top = page_height - line_height;
  return top;
}

double LeadingNumber(std::wstring_view text) {
  std::string narrow;
  std::size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  for (; i < text.size() && text[i] < 0x80; ++i) narrow += static_cast<char>(text[i]);
  double value = 0;
  std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  return value;
}

void HelpPageRules::Open(const std::function<void()>& show_page) {
  if (tag_.empty()) {
    const double g = view_.DrawHelpText();
    char digits[32];
    // to_chars writes no terminating zero, so end marks the length; LeadingNumber reads the same
    // value back.
    const auto end = std::to_chars(digits, digits + sizeof digits, g).ptr;
    tag_.assign(digits, end);
  }
  speed_ = kStartSpeed;
  top_ = 0;
  view_.MovePicture(top_);
  if (show_page) show_page();
  view_.StartTimer(kOpeningPauseMs);
}

void HelpPageRules::Tick() {
  view_.StartTimer(TimerInterval(speed_.interval_ms));
  top_ = NextTop(top_, speed_.step_twips, view_.PictureHeight(), view_.PageHeight(),
                 LeadingNumber(tag_));
  view_.MovePicture(top_);
}

void HelpPageRules::MouseDown(int button) { speed_ = ApplySpeedRule(speed_, button); }

}  // namespace veridune::ui
