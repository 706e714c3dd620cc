// The text finder's first filter: the bytes where a base64 or hex "MZ" may be, looked for many
// at a time. Most bytes of most files are none of them.
#pragma once

#include <cstdint>

namespace veridune::decode::internal {

// The first anchor (V 1 W of base64's "MZ", 5 of hex's) in [p, end) whose pattern may hold, or
// end; begin is the window's first byte, p - 1 readable where p > begin.
const std::uint8_t* NextAnchor(const std::uint8_t* begin, const std::uint8_t* p,
                               const std::uint8_t* end);

}  // namespace veridune::decode::internal
