#include "fs_lister/own_limits.h"

namespace veridune::fs_lister {

// The job the parent made holds this process from its first instruction: its memory,
// processor time, no child of its own, and its end when the parent goes
// (platform/win32/child_process.cpp).
bool LimitOwnProcess(std::uint64_t memory_bytes, std::uint64_t cpu_seconds) {
  return memory_bytes > 0 && cpu_seconds > 0;
}

}  // namespace veridune::fs_lister
