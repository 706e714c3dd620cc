// A verifier that decodes nothing and says for every blob what the test tells it, keeping the
// blobs it was asked to decode: for the logic around the cryptography, tested apart from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/authenticode.h"

namespace veridune::testing {

class ScriptedVerifier : public AuthenticodeVerifier {
 public:
  void Decode(const std::uint8_t* der, std::size_t n,
              std::vector<DecodedSignature>* signatures) const override {
    blobs.emplace_back(der, der + n);
    signatures->insert(signatures->end(), answer.begin(), answer.end());
  }
  std::vector<DecodedSignature> answer;
  mutable std::vector<std::vector<std::uint8_t>> blobs;
};

}  // namespace veridune::testing
