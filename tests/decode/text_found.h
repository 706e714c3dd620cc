// What the text tests check of a program stored as text: found alike at every block size,
// its view reading the program back, the header rule passing on it, the text's span.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/encoding.h"
#include "decode/text_view.h"
#include "detect/block_buffer.h"
#include "tests/decode/text_fixtures.h"

namespace veridune::testing {

std::string Sha256Of(const std::uint8_t* bytes, std::size_t n);
// The view's bytes, read in pieces of a size no base64 group divides.
std::string ViewSha256(decode::TextView& view, std::uint64_t length);

struct Expected {
  std::uint64_t offset;  // of the candidate in the file
  decode::Method method;
  std::uint64_t length;  // decoded bytes the text holds
  std::uint64_t span;    // of the program's whole text, when length is the program's
};

inline const std::vector<std::size_t> kLargeBlocks = {kBlockSize, 4096};
inline const std::vector<std::size_t> kEveryBlock = {kBlockSize, 4096, 64, 7, 1};

bool SameCandidates(const std::vector<decode::EncodedCandidate>& a,
                    const std::vector<decode::EncodedCandidate>& b);

// The candidate is found alike at each block size (blocks but the first read again from 100
// bytes back); its view reads the program (or the part the text holds) and passes the header
// rule at 0.
void ExpectFound(const TextBytes& file, const TextBytes& payload, const Expected& expected,
                 const std::vector<std::size_t>& blocks = kLargeBlocks);

}  // namespace veridune::testing
