// One file of the results list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/confirm.h"

namespace veridune::ui {

// A bound file as its search listed it: the results list's item and its header offsets, side
// by side.
struct WindowItem {
  std::wstring path;
  std::vector<std::uint64_t> header_offsets;  // 0-based, ascending
  // Its length when it was listed; unset when it could no longer be measured then.
  std::optional<std::uint64_t> length;
  // The programs stored encoded its search found in it, in file order: only when the setup
  // page's "也查找编码隐藏的程序" was ticked.
  std::vector<decode::EncodedImage> encoded = {};
};

}  // namespace veridune::ui
