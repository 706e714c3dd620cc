// SHA-256 from the system's own cryptography (platform/digest.h), with a fixed-size result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/digest.h"

namespace veridune {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One running hash; fails only as Digest does.
class Sha256 {
 public:
  Sha256() : digest_(DigestAlgorithm::kSha256) {}

  void Update(const std::uint8_t* data, std::size_t n) { digest_.Update(data, n); }
  // The digest of everything given so far; the hash cannot be used after it.
  Sha256Digest Finish() {
    Sha256Digest digest{};
    digest_.Finish(digest.data());
    return digest;
  }
  // The same, and the hash goes on: one pass gives the digests of a stream's prefixes.
  Sha256Digest DigestSoFar() const {
    Sha256Digest digest{};
    digest_.DigestSoFar(digest.data());
    return digest;
  }

 private:
  Digest digest_;
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
inline std::string HexDigest(const Sha256Digest& digest) {
  return LowerHex(digest.data(), digest.size());
}

}  // namespace veridune
