/*
 * Computes SHA-256 with an OpenSSL context that each object owns, and turns any failure into
 * std::bad_alloc.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace veridune {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(state_->context);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Update(const std::uint8_t* data, std::size_t n) {
  if (n > 0 && EVP_DigestUpdate(state_->context, data, n) != 1) throw std::bad_alloc();
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) {
    throw std::bad_alloc();
  }
  return digest;
}

Sha256Digest Sha256::DigestSoFar() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  Sha256Digest digest{};
  unsigned int length = 0;
  // Finalizing ends a context, so a copy is finalized and the running hash can take more data. The
  // copy is freed before any throw.
  const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                    EVP_DigestFinal_ex(copy, digest.data(), &length) == 1 &&
                    length == digest.size();
  EVP_MD_CTX_free(copy);
  if (!done) throw std::bad_alloc();
  return digest;
}

}  // namespace veridune
