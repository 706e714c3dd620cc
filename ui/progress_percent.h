// The percentage the window's progress strip shows.
#pragma once

#include <cstdint>
#include <string>

namespace veridune::ui {

// step / steps as a percentage with at least one integer digit and two decimals, a space and
// a percent sign: "0.00 %", "16.67 %". Re-reads can take it to 100.00 % and beyond.
std::wstring ProgressPercentText(std::int64_t step, std::int64_t steps);

}  // namespace veridune::ui
