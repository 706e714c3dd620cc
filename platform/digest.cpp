/*
 * Maps each algorithm to its digest length and name, and turns digests into vectors and hex text.
 * The vector form of Finish sizes its buffer by DigestLength before the pointer form fills it, so
 * a length too small here would be overrun there.
 */
#include "platform/digest.h"

namespace veridune {

std::size_t DigestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return 20;
    case DigestAlgorithm::kSha256:
      return 32;
    case DigestAlgorithm::kSha384:
      return 48;
    case DigestAlgorithm::kSha512:
      return 64;
    case DigestAlgorithm::kMd5:
      return 16;
  }
  // Reached only for a value that is no enumerator.
  return 0;
}

const char* DigestName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return "sha1";
    case DigestAlgorithm::kSha256:
      return "sha256";
    case DigestAlgorithm::kSha384:
      return "sha384";
    case DigestAlgorithm::kSha512:
      return "sha512";
    case DigestAlgorithm::kMd5:
      return "md5";
  }
  return "";
}

std::vector<std::uint8_t> Digest::Finish() {
  std::vector<std::uint8_t> digest(DigestLength(algorithm_));
  Finish(digest.data());
  return digest;
}

std::string LowerHex(const std::uint8_t* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // The high half comes first, so 0xA5 gives "a5"; unsigned bytes keep both indexes within 0 to
    // 15.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace veridune
