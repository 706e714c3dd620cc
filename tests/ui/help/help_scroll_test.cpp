/*
 * Checks the scrolling rules without any windows. The free functions for speed, timer interval,
 * next position and number reading are tested on their own values. HelpPageRules is then driven
 * through a RecordingView, which logs the rules' calls in order, so a test can compare the whole
 * sequence after opening, ticking or pressing a button.
 */
#include "ui/help/help_scroll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veridune::ui {
namespace {

// Applies the rule repeatedly from the starting speed of 100 ms and 15 twips, feeding each result
// into the next press.
ScrollSpeed Press(int button, int times) {
  ScrollSpeed speed = kStartSpeed;
  for (int i = 0; i < times; ++i) speed = ApplySpeedRule(speed, button);
  return speed;
}

// A left press multiplies the interval by 0.8 and the step by 1.2. The step is about 993.7 after
// 23 presses and would be about 1192 after 24, so it stops at 1000. Clamped values are exact and
// are compared with EXPECT_EQ.
TEST(SpeedRuleTest, FasterPressesClampTheIntervalAt10AndTheStepAt1000) {
  EXPECT_NEAR(Press(kLeftButton, 1).interval_ms, 80, 1e-9);
  EXPECT_NEAR(Press(kLeftButton, 1).step_twips, 18, 1e-9);
  EXPECT_NEAR(Press(kLeftButton, 10).interval_ms, 10.737418, 1e-6);
  EXPECT_EQ(Press(kLeftButton, 11).interval_ms, 10);  // would be about 8.59
  EXPECT_EQ(Press(kLeftButton, 30).interval_ms, 10);
  EXPECT_LT(Press(kLeftButton, 23).step_twips, 1000);
  EXPECT_EQ(Press(kLeftButton, 24).step_twips, 1000);
  EXPECT_EQ(Press(kLeftButton, 30).step_twips, 1000);
}

TEST(SpeedRuleTest, SlowerPressesClampTheStepAt5AndTheIntervalAt1000) {
  EXPECT_NEAR(Press(kRightButton, 4).step_twips, 6.144, 1e-9);
  EXPECT_EQ(Press(kRightButton, 5).step_twips, 5);  // would be 4.9152
  EXPECT_EQ(Press(kRightButton, 20).step_twips, 5);
  EXPECT_LT(Press(kRightButton, 12).interval_ms, 1000);
  EXPECT_EQ(Press(kRightButton, 13).interval_ms, 1000);
  EXPECT_EQ(Press(kRightButton, 20).interval_ms, 1000);
}

TEST(SpeedRuleTest, SpeedingUpFromAClampStartsFromTheClampedValue) {
  ScrollSpeed speed = Press(kRightButton, 13);  // interval 1000, step 5
  // No excess is remembered beyond a limit: one press gives 1000 * 0.8 = 800 and 5 * 1.2 = 6 at
  // once.
  speed = ApplySpeedRule(speed, kLeftButton);
  EXPECT_NEAR(speed.interval_ms, 800, 1e-9);
  EXPECT_NEAR(speed.step_twips, 6, 1e-9);
}

TEST(SpeedRuleTest, OtherButtonsChangeNothing) {
  const ScrollSpeed odd{123.4, 56.7};
  for (int button : {0, kMiddleButton, 3, 8, 16}) {
    EXPECT_EQ(ApplySpeedRule(kStartSpeed, button), kStartSpeed) << button;
    EXPECT_EQ(ApplySpeedRule(odd, button), odd) << button;
  }
}

// The two halves show the rule: 10.5 goes down to 10 and 11.5 up to 12, the even neighbour each
// time.
TEST(TimerIntervalTest, RoundsToNearestWithHalvesToEven) {
  EXPECT_EQ(TimerInterval(100), 100);
  EXPECT_EQ(TimerInterval(85.9), 86);
  EXPECT_EQ(TimerInterval(85.4), 85);
  EXPECT_EQ(TimerInterval(10.5), 10);
  EXPECT_EQ(TimerInterval(11.5), 12);
  EXPECT_EQ(TimerInterval(172.8), 173);
  EXPECT_EQ(TimerInterval(1000), 1000);
}

TEST(NextTopTest, MovesUpAndWrapsOnlyOnceThePictureHasLeftThePage) {
  // picture 4000 high, page 3255, body line 180
  EXPECT_DOUBLE_EQ(NextTop(0, 15, 4000, 3255, 180), -15);
  EXPECT_DOUBLE_EQ(NextTop(-3985, 15, 4000, 3255, 180), -4000);  // its bottom at the page's top
  // The step would lead to -4005, where the bottom is 5 above the page's top, so the picture
  // restarts at 3255 - 180 = 3075. At exactly -4000 it does not wrap yet.
  EXPECT_DOUBLE_EQ(NextTop(-3990, 15, 4000, 3255, 180), 3075);
  EXPECT_DOUBLE_EQ(NextTop(3075, 15, 4000, 3255, 180), 3060);
}

// Leading blanks are skipped and anything after the number is ignored; text without a number at
// its start gives 0.
TEST(LeadingNumberTest, ReadsTheNumberAtTheStart) {
  EXPECT_EQ(LeadingNumber(L"180"), 180);
  EXPECT_EQ(LeadingNumber(L"179.5"), 179.5);
  EXPECT_EQ(LeadingNumber(L" 12twips"), 12);
  EXPECT_EQ(LeadingNumber(L""), 0);
  EXPECT_EQ(LeadingNumber(L"字12"), 0);
}

// Records what the rules ask of the controls, in order.
class RecordingView : public HelpView {
 public:
  double DrawHelpText() override {
    calls.push_back("draw");
    // Stands for the body's line height, which the rules keep as the tag "180" and subtract from
    // the page height when wrapping.
    return 180;
  }
  double PictureHeight() const override { return 600; }
  double PageHeight() const override { return 3255; }
  void MovePicture(double top) override { calls.push_back("move " + Number(top)); }
  void StartTimer(int interval_ms) override {
    calls.push_back("timer " + std::to_string(interval_ms));
  }
  void StopTimer() override { calls.push_back("stop"); }

  std::vector<std::string> calls;

 private:
  static std::string Number(double value) {
    std::string text = std::to_string(value);
    // std::to_string writes six decimals, so "-47.400000" becomes "-47.4". For "0.000000" only the
    // dot stops the search, which leaves "0." and then "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
};

class HelpPageRulesTest : public ::testing::Test {
 protected:
  void Open() {
    rules.Open([this] { view.calls.push_back("show page"); });
  }
  RecordingView view;
  // Must be declared after view, since members are built in this order and the rules are
  // constructed with view.
  HelpPageRules rules{view};
};

TEST_F(HelpPageRulesTest, FirstOpeningDrawsThenPlacesShowsAndPausesBeforeScrolling) {
  EXPECT_EQ(rules.tag(), L"");
  Open();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"draw", "move 0", "show page", "timer 2000"}));
  EXPECT_EQ(rules.tag(), L"180");
}

TEST_F(HelpPageRulesTest, LaterOpeningReusesTheDrawingAndResetsSpeedAndPosition) {
  Open();
  rules.MouseDown(kLeftButton);
  rules.MouseDown(kLeftButton);
  for (int i = 0; i < 5; ++i) rules.Tick();
  rules.Stop();
  // Drops the calls of the first opening, so that a repeated "draw" would show up in the
  // comparison.
  view.calls.clear();
  Open();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"move 0", "show page", "timer 2000"}));
  EXPECT_EQ(rules.speed(), kStartSpeed);
  EXPECT_EQ(rules.top(), 0);
  EXPECT_EQ(rules.tag(), L"180");
}

TEST_F(HelpPageRulesTest, EachTickSetsTheIntervalFromTheSpeedThenMovesOneStep) {
  Open();
  view.calls.clear();
  rules.Tick();
  rules.MouseDown(kLeftButton);  // interval 80, step 18
  rules.Tick();
  rules.MouseDown(kMiddleButton);
  rules.MouseDown(kRightButton);  // interval 96, step 14.4
  rules.Tick();
  // The position adds up as 15, then 15 + 18 = 33, then 33 + 14.4 = 47.4. The speed in force at
  // the tick counts, so a press takes effect with the next tick.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"timer 100", "move -15", "timer 80", "move -33",
                                                  "timer 96", "move -47.4"}));
}

TEST_F(HelpPageRulesTest, WrapsToThePageHeightLessTheLineHeightKeptInTheTag) {
  Open();
  for (int i = 0; i < 9; ++i) rules.MouseDown(kLeftButton);  // step 15 * 1.2^9, about 77.4
  double previous = 0;
  int ticks = 0;
  while (rules.top() <= previous && ticks < 100) {
    previous = rules.top();
    rules.Tick();
    ++ticks;
  }
  // Seven steps of about 77.4 reach roughly -541.8 and an eighth would pass -600. The last place
  // before the wrap must therefore lie less than one step from -600.
  EXPECT_LT(previous, -600 + 77.4);
  EXPECT_DOUBLE_EQ(rules.top(), 3255 - 180);
  rules.Tick();
  EXPECT_LT(rules.top(), 3255 - 180);  // and goes on moving up
}

TEST_F(HelpPageRulesTest, SmallStepsAddUpWithoutRounding) {
  Open();
  for (int i = 0; i < 5; ++i) rules.MouseDown(kRightButton);  // step 5
  for (int i = 0; i < 3; ++i) rules.Tick();
  EXPECT_DOUBLE_EQ(rules.top(), -15);
}

}  // namespace
}  // namespace veridune::ui
