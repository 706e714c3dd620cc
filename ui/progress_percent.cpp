/*
 * Works in whole hundredths of a percent: 1 of 6 gives 1667, shown as "16.67 %".
 */
#include "ui/progress_percent.h"

#include <cmath>

namespace veridune::ui {

std::wstring ProgressPercentText(std::int64_t step, std::int64_t steps) {
  if (steps <= 0) steps = 1;
  const long long hundredths =
      std::llround(static_cast<double>(step) * 10000.0 / static_cast<double>(steps));
  // A single digit needs a zero before it: 5 hundredths are "0.05 %".
  const std::wstring decimals = std::to_wstring(hundredths % 100);
  return std::to_wstring(hundredths / 100) + L"." + (decimals.size() < 2 ? L"0" : L"") + decimals +
         L" %";
}

}  // namespace veridune::ui
