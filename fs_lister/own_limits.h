// The lister's bounds on itself, set before anything of the image is read.
#pragma once

#include <cstdint>

namespace veridune::fs_lister {

// Linux: its address space and processor time (the parent sets the same from outside a moment
// after it has begun), no core file, no file written, and its end with the parent's. Windows:
// nothing to do, since the parent starts it suspended inside a job that holds these bounds.
// False when a bound cannot be set or is zero.
bool LimitOwnProcess(std::uint64_t memory_bytes, std::uint64_t cpu_seconds);

}  // namespace veridune::fs_lister
