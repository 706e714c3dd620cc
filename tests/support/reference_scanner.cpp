/*
 * Looks for "MZ" at each position of the whole buffer, reads the 32-bit offset stored 60 bytes
 * after it, and keeps the position if a signature matches at that offset.
 */
#include "tests/support/reference_scanner.h"

namespace veridune::testing {

std::vector<std::uint64_t> ReferenceHeaderOffsets(const Bytes& file, const Signatures& signatures) {
  std::vector<std::uint64_t> offsets;
  const std::uint64_t length = file.size();
  for (std::uint64_t m = 0; m + 1 < length; ++m) {
    if (file[m] != 'M' || file[m + 1] != 'Z' || m + 63 >= length) continue;
    const std::uint32_t e = file[m + 60] | file[m + 61] << 8 | file[m + 62] << 16 |
                            static_cast<std::uint32_t>(file[m + 63]) << 24;
    // Four signature bytes must lie inside the file: with m = 100 and e = 128 these are bytes 228
    // to 231, so length must be at least 232.
    if (e <= 60 || e >= 10240 || m + e + 3 >= length) continue;
    if (signatures.Matches(&file[m + e])) offsets.push_back(m);
  }
  return offsets;
}

}  // namespace veridune::testing
