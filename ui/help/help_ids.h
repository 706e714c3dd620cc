// Control IDs of the help page. The automation tests find the controls by them, so they stay
// stable.
#pragma once

namespace veridune::ui {

inline constexpr int kIdPicSM = 1300;     // the help text picture
inline constexpr int kIdPicture4 = 1301;  // the button bar
inline constexpr int kIdTimer1 = 1302;    // the scroll timer, on the help text picture
inline constexpr int kIdCommand4 = 1310;  // Command4(i) is kIdCommand4 + i, i = 0, 1, 2

inline constexpr int Command4Id(int index) { return kIdCommand4 + index; }

}  // namespace veridune::ui
