// The header rule checked at every position of a buffer, with no blocks: the reference that
// the scanner must agree with.
#pragma once

#include <string>

#include "detect/signatures.h"
#include "tests/support/images.h"

namespace veridune::testing {

std::string ReferenceOffsetsText(const Bytes& file, const Signatures& signatures);

}  // namespace veridune::testing
