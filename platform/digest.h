// Message digests from the system's own cryptography: OpenSSL's libcrypto on Linux, CNG on
// Windows. The algorithms are those an Authenticode signature may name, old signatures' MD5
// among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veridune {

enum class DigestAlgorithm { kSha1, kSha256, kSha384, kSha512, kMd5 };

// Bytes in a digest of the algorithm: 20, 32, 48, 64 or 16.
std::size_t DigestLength(DigestAlgorithm algorithm);
// "sha1", "sha256", "sha384", "sha512", "md5".
const char* DigestName(DigestAlgorithm algorithm);

// One running hash. Neither library fails on these calls with valid arguments short of
// running out of memory, which ends the program (std::bad_alloc).
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }
  void Update(const std::uint8_t* data, std::size_t n);
  // The digest of everything given so far into out (DigestLength bytes); the hash cannot be
  // used after it.
  void Finish(std::uint8_t* out);
  std::vector<std::uint8_t> Finish();
  // The same, and the hash goes on: one pass gives the digests of a stream's prefixes.
  void DigestSoFar(std::uint8_t* out) const;

 private:
  struct State;
  DigestAlgorithm algorithm_;
  std::unique_ptr<State> state_;
};

// Bytes in lower-case hexadecimal, as sha256sum writes a digest.
std::string LowerHex(const std::uint8_t* bytes, std::size_t n);
inline std::string LowerHex(const std::vector<std::uint8_t>& bytes) {
  return LowerHex(bytes.data(), bytes.size());
}

}  // namespace veridune
