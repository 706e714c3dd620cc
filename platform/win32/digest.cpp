/*
 * Computes message digests through Windows CNG, whose functions are looked up in bcrypt.dll at run
 * time. The first Digest built fills one table of functions and providers, which later ones share;
 * a running hash belongs to its Digest alone. Data goes in through Update, in as many pieces as
 * the caller likes, and Finish comes last, since CNG takes no more data for a finished hash.
 * Failures surface as std::bad_alloc.
 */
#include "platform/digest.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <new>

#include "platform/win32/system_library.h"

namespace veridune {
namespace {

struct Cng {
  decltype(&BCryptOpenAlgorithmProvider) open_provider = nullptr;
  decltype(&BCryptCreateHash) create_hash = nullptr;
  decltype(&BCryptHashData) hash_data = nullptr;
  decltype(&BCryptFinishHash) finish_hash = nullptr;
  decltype(&BCryptDuplicateHash) duplicate_hash = nullptr;
  decltype(&BCryptDestroyHash) destroy_hash = nullptr;
  // One provider an algorithm, in the order of DigestAlgorithm.
  BCRYPT_ALG_HANDLE algorithms[5] = {};
};

// Never returns null: where the DLL or a function is missing, the table's providers stay null, and
// the constructor refuses on that. The static makes concurrent first calls wait for one load.
const Cng* LoadCng() {
  static const Cng cng = [] {
    Cng loaded;
    const HMODULE module = LoadSystemLibrary(L"bcrypt.dll");
    if (module == nullptr) return loaded;
    FindExport(module, "BCryptOpenAlgorithmProvider", &loaded.open_provider);
    FindExport(module, "BCryptCreateHash", &loaded.create_hash);
    FindExport(module, "BCryptHashData", &loaded.hash_data);
    FindExport(module, "BCryptFinishHash", &loaded.finish_hash);
    FindExport(module, "BCryptDuplicateHash", &loaded.duplicate_hash);
    FindExport(module, "BCryptDestroyHash", &loaded.destroy_hash);
    if (loaded.open_provider == nullptr || loaded.create_hash == nullptr ||
        loaded.hash_data == nullptr || loaded.finish_hash == nullptr ||
        loaded.duplicate_hash == nullptr || loaded.destroy_hash == nullptr) {
      return loaded;
    }
    const wchar_t* const names[] = {BCRYPT_SHA1_ALGORITHM, BCRYPT_SHA256_ALGORITHM,
                                    BCRYPT_SHA384_ALGORITHM, BCRYPT_SHA512_ALGORITHM,
                                    BCRYPT_MD5_ALGORITHM};
    for (int k = 0; k < 5; ++k) {
      // An NTSTATUS below zero is a failure. One algorithm refused leaves the others usable.
      if (loaded.open_provider(&loaded.algorithms[k], names[k], nullptr, 0) < 0) {
        loaded.algorithms[k] = nullptr;
      }
    }
    return loaded;
  }();
  return &cng;
}

}  // namespace

struct Digest::State {
  const Cng* cng = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Digest::Digest(DigestAlgorithm algorithm)
    : algorithm_(algorithm), state_(std::make_unique<State>()) {
  state_->cng = LoadCng();
  const BCRYPT_ALG_HANDLE provider = state_->cng->algorithms[static_cast<int>(algorithm)];
  // The provider is tested first: a non-null one proves that every function pointer was found, so
  // create_hash can be called.
  if (provider == nullptr ||
      state_->cng->create_hash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    throw std::bad_alloc();
  }
}

Digest::~Digest() {
  if (state_->hash != nullptr) state_->cng->destroy_hash(state_->hash);
}

void Digest::Update(const std::uint8_t* data, std::size_t n) {
  // CNG takes a ULONG length.
  while (n > 0) {
    // At most 1 GiB a call: 2.5 GiB goes in as 1, 1 and 0.5.
    const ULONG part = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    if (state_->cng->hash_data(state_->hash, const_cast<PUCHAR>(data), part, 0) < 0) {
      throw std::bad_alloc();
    }
    data += part;
    n -= part;
  }
}

void Digest::Finish(std::uint8_t* out) {
  // CNG wants exactly the digest's length here, so out must have room for that many bytes.
  const ULONG length = static_cast<ULONG>(DigestLength(algorithm_));
  if (state_->cng->finish_hash(state_->hash, out, length, 0) < 0) throw std::bad_alloc();
}

void Digest::DigestSoFar(std::uint8_t* out) const {
  BCRYPT_HASH_HANDLE copy = nullptr;
  // Finishing ends a hash, so a duplicate is finished and the running one can still take data.
  if (state_->cng->duplicate_hash(state_->hash, &copy, nullptr, 0, 0) < 0) throw std::bad_alloc();
  const NTSTATUS status =
      state_->cng->finish_hash(copy, out, static_cast<ULONG>(DigestLength(algorithm_)), 0);
  // Destroyed before the status is looked at, so that the throw leaks no handle.
  state_->cng->destroy_hash(copy);
  if (status < 0) throw std::bad_alloc();
}

}  // namespace veridune
