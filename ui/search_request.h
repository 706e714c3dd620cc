// The checks of the Start button: the locations typed into the location box.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veridune::ui {

// The locations of a location text, left to right: the text without its leading and trailing
// spaces, with a final ";" appended when it lacks one, taken apart at every ";". The locations
// keep their own spaces; an empty location (two ";" in a row) is one like any other. An empty
// text has no locations.
std::vector<std::wstring> SplitLocations(const std::wstring& location_text);

// Whether every location of the text passes is_folder, each tested untrimmed, stopping at the
// first that fails.
bool AllLocationsExist(const std::wstring& location_text,
                       const std::function<bool(const std::wstring&)>& is_folder);

enum class LocationCheck {
  kEmpty,    // nothing but spaces: "请先指定搜索位置。"
  kMissing,  // some location is no folder: "指定的搜索位置不存在。"
  kValid,
};

LocationCheck CheckLocations(const std::wstring& location_text,
                             const std::function<bool(const std::wstring&)>& is_folder);

}  // namespace veridune::ui
