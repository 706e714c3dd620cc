// One file of the results list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veridune::ui {

// A bound file as its search listed it: the results list's item and its header offsets, side
// by side.
struct WindowItem {
  std::wstring path;
  std::vector<std::uint64_t> header_offsets;  // 0-based, ascending
  // Its length when it was listed; unset when it could no longer be measured then.
  std::optional<std::uint64_t> length;
};

}  // namespace veridune::ui
