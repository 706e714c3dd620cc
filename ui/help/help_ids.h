// Control IDs of the help page. The automation tests find the controls by them, so their values
// stay as they are.
#pragma once

namespace veridune::ui {

inline constexpr int kIdHelpText = 1300;         // the scrolling help text picture
inline constexpr int kIdHelpButtonBar = 1301;    // the button bar
inline constexpr int kIdHelpScrollTimer = 1302;  // the scroll timer, on the help text picture
inline constexpr int kIdFasterButton = 1310;
inline constexpr int kIdSlowerButton = 1311;
inline constexpr int kIdHelpBackButton = 1312;
// The bar's buttons from left to right.
inline constexpr int kIdHelpBarButtons[] = {kIdFasterButton, kIdSlowerButton, kIdHelpBackButton};

}  // namespace veridune::ui
