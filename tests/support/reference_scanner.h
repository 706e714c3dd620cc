// The header rule checked at every position of a buffer, with no blocks: the reference that
// the scanner must agree with.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/signatures.h"
#include "tests/support/images.h"

namespace veridune::testing {

// The 0-based positions of the headers, ascending.
std::vector<std::uint64_t> ReferenceHeaderOffsets(const Bytes& file, const Signatures& signatures);

}  // namespace veridune::testing
