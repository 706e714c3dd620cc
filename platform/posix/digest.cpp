/*
 * Computes digests in steps through an OpenSSL context that each Digest owns. The constructor
 * starts it, Update feeds it and Finish ends it, while DigestSoFar can be asked between updates.
 * Any failure of OpenSSL is thrown as std::bad_alloc.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include <new>

namespace veridune {
namespace {

const EVP_MD* Algorithm(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return EVP_sha1();
    case DigestAlgorithm::kSha256:
      return EVP_sha256();
    case DigestAlgorithm::kSha384:
      return EVP_sha384();
    case DigestAlgorithm::kSha512:
      return EVP_sha512();
    case DigestAlgorithm::kMd5:
      return EVP_md5();
  }
  return nullptr;
}

}  // namespace

struct Digest::State {
  EVP_MD_CTX* context = nullptr;
};

Digest::Digest(DigestAlgorithm algorithm)
    : algorithm_(algorithm), state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, Algorithm(algorithm), nullptr) != 1) {
    // The destructor does not run when the constructor throws, and State frees nothing itself.
    EVP_MD_CTX_free(state_->context);
    throw std::bad_alloc();
  }
}

Digest::~Digest() { EVP_MD_CTX_free(state_->context); }

void Digest::Update(const std::uint8_t* data, std::size_t n) {
  // Empty input is skipped, so data may be null when n is 0.
  if (n > 0 && EVP_DigestUpdate(state_->context, data, n) != 1) throw std::bad_alloc();
}

void Digest::Finish(std::uint8_t* out) {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, out, &length) != 1 ||
      length != DigestLength(algorithm_)) {
    throw std::bad_alloc();
  }
}

// Finalizes a copy, because finalizing the context itself would end the running digest.
void Digest::DigestSoFar(std::uint8_t* out) const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int length = 0;
  const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                    EVP_DigestFinal_ex(copy, out, &length) == 1 &&
                    length == DigestLength(algorithm_);
  EVP_MD_CTX_free(copy);
  if (!done) throw std::bad_alloc();
}

}  // namespace veridune
