// Where the window's pages and controls sit: a rectangle in twips (ui/twips.h) for each, from
// the top-left corner of the client area (pages) or of its page (controls).
#pragma once

#include "ui/window_controller.h"

namespace veridune::ui::layout {

struct Place {
  double left, top, width, height;
};

inline constexpr double kClientWidth = 7200, kClientHeight = 3420;

inline constexpr Place kSetupPage = {180, 120, 6795, 3195};
inline constexpr Place kResultsPage = {180, 120, 6675, 3135};
inline constexpr Place kHelpPage = {180, 120, 6795, 3255};

// The setup page. A drop-down list's height includes its open list.
inline constexpr Place kLocationLabel = {120, 120, 900, 180};
inline constexpr Place kDriveList = {120, 480, 6495, 300 + 3000};
inline constexpr Place kLocationEdit = {1020, 120, 5595, 270};
inline constexpr Place kFolderList = {120, 840, 6495, 1560};
inline constexpr Place kStartButton = {4440, 2820, 1035, 375};
inline constexpr Place kLimitLabel = {120, 2520, 900, 180};
inline constexpr Place kLimitList = {1020, 2460, 1875, 300 + 1500};
inline constexpr Place kExitButton = {5580, 2820, 1035, 375};
inline constexpr Place kMultiExtensionBox = {3060, 2460, 1935, 255};
inline constexpr Place kHelpButton = {3120, 2820, 1035, 375};
// Ours, on the buttons' row left of them, level with their middle.
inline constexpr Place kDecodeBox = {120, 2880, 2880, 255};
// The location box's tooltip is as wide as the page.
inline constexpr double kLocationTipWidth = kSetupPage.width;

// The results page. The list's width is the one the details text is fitted to.
inline constexpr Place kResultsLabel = {0, 0, 1620, 180};
inline constexpr Place kResultsList = {60, 300, kListWidthTwips, 1680};
inline constexpr Place kLocateButton = {2760, 2760, 1155, 375};
inline constexpr Place kSplitButton = {3960, 2760, 1155, 375};
inline constexpr Place kStopBackButton = {5520, 2760, 1155, 375};
// The status line's height is its least; it grows with its text.
inline constexpr Place kStatusLine = {60, 2040, 6570, 180};
inline constexpr Place kCountLabel = {2040, 60, 4575, 195};
inline constexpr Place kProgressStrip = {60, 2340, kListWidthTwips, 255};

// The properties box: its client area, and its controls from the client area's corner.
namespace properties {
inline constexpr double kClientWidth = 8400, kClientHeight = 5460;
inline constexpr Place kPathLabel = {120, 165, 1000, 240};
inline constexpr Place kPath = {1140, 165, 7140, 240};
inline constexpr Place kSizeLabel = {120, 495, 1000, 240};
inline constexpr Place kSize = {1140, 495, 7140, 240};
inline constexpr Place kHashLabel = {120, 825, 1000, 240};
inline constexpr Place kHash = {1140, 825, 7140, 240};
inline constexpr Place kStatus = {120, 1155, 4800, 240};
inline constexpr Place kProgress = {5040, 1155, 3240, 240};
inline constexpr Place kImagesLabel = {120, 1500, 1000, 240};
inline constexpr Place kImages = {120, 1770, 8160, 3075};
inline constexpr Place kCopy = {5850, 4965, 1155, 375};
inline constexpr Place kClose = {7125, 4965, 1155, 375};
}  // namespace properties

// The export box: its client area, and its controls from the client area's corner.
namespace export_box {
inline constexpr double kClientWidth = 5400, kClientHeight = 1440;
inline constexpr Place kStatus = {120, 165, 5160, 240};
inline constexpr Place kProgress = {120, 495, 5160, 240};
inline constexpr Place kCancel = {4125, 900, 1155, 375};
}  // namespace export_box

}  // namespace veridune::ui::layout
