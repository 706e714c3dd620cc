// SHA-256 from the system's own cryptography: OpenSSL's libcrypto on Linux, CNG on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace veridune {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One running hash. Neither library fails on these calls with valid arguments short of
// running out of memory, which ends the program (std::bad_alloc).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const std::uint8_t* data, std::size_t n);
  // The digest of everything given so far; the hash cannot be used after it.
  Sha256Digest Finish();
  // The same, and the hash goes on: one pass gives the digests of a stream's prefixes.
  Sha256Digest DigestSoFar() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in lower-case hexadecimal, as sha256sum writes it.
std::string HexDigest(const Sha256Digest& digest);

}  // namespace veridune
