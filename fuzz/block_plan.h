// The blocks a decode target feeds its finder: large ones, and a stretch of small ones where
// the input says, each reaching back over bytes given before as the scan's blocks do.
//
// Small blocks cost a finder per block, not per byte, so a whole file of them cost an input
// tens of milliseconds under the sanitizers; a stretch of them lets the smallest blocks fall
// on any header while an input's cost stays bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/encoding.h"

namespace veridune::fuzz {

struct BlockPlan {
  std::size_t size = 1;        // of the large blocks
  std::size_t back = 0;        // the bytes given before that each block reaches back over
  std::size_t small_from = 0;  // the stretch of small blocks: [small_from, small_to)
  std::size_t small_to = 0;
  std::size_t small = 1;  // of the small blocks
};

// The plan of one block for a whole file.
inline BlockPlan Whole(std::size_t length) { return {length + 1, 0, 0, 0, 1}; }

inline void FeedInBlocks(decode::CandidateFinder& finder, const std::vector<std::uint8_t>& file,
                         const BlockPlan& plan) {
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = at + plan.size;
    if (at >= plan.small_from && at < plan.small_to) {
      end = std::min(at + plan.small, plan.small_to);
    } else if (at < plan.small_from) {
      end = std::min(end, plan.small_from);  // a large block ends where the small ones begin
    }
    end = std::min(end, file.size());
    const std::size_t from = at > plan.back ? at - plan.back : 0;
    finder.Feed(from, file.data() + from, end - from);
    at = end;
  }
}

}  // namespace veridune::fuzz
