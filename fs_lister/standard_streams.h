// The lister's pipes to its parent: whole writes to standard output, whole reads from input.
#pragma once

#include <cstddef>

namespace veridune::fs_lister {

// False when the parent has gone (or the write fails otherwise).
bool WriteAll(const void* data, std::size_t n);
// False at the end of the input, or when it ends inside the n bytes.
bool ReadAll(void* data, std::size_t n);

}  // namespace veridune::fs_lister
