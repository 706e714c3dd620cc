/*
 * Computes SHA-256 with CNG functions fetched from the system's bcrypt.dll at run time. The first
 * Sha256 built triggers the load, and its outcome, good or bad, serves all later ones. Each object
 * owns one hash handle: Update adds data to it, Finish completes it, and DigestSoFar completes a
 * duplicate so that Update may go on. Failures surface as std::bad_alloc.
 */
#include "platform/sha256.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <new>
#include <string>

namespace veridune {
namespace {

// bcrypt.dll is no Known DLL: imported, the loader would look for it beside the executable
// first (a downloads folder, say). So it is loaded by its full path in the system folder.
struct Cng {
  decltype(&BCryptOpenAlgorithmProvider) open_provider = nullptr;
  decltype(&BCryptCreateHash) create_hash = nullptr;
  decltype(&BCryptHashData) hash_data = nullptr;
  decltype(&BCryptFinishHash) finish_hash = nullptr;
  decltype(&BCryptDuplicateHash) duplicate_hash = nullptr;
  decltype(&BCryptDestroyHash) destroy_hash = nullptr;
  BCRYPT_ALG_HANDLE sha256 = nullptr;
};

// Function is deduced from the field passed in, so the export gets the type bcrypt.h declares for
// it. A missing export gives null, which LoadCng checks.
template <typename Function>
void Find(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Cng* LoadCng() {
  static const Cng cng = [] {
    Cng loaded;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means that folder was not filled.
    if (length == 0 || length >= MAX_PATH) return loaded;
    const HMODULE module = LoadLibraryW((std::wstring(folder) + L"\\bcrypt.dll").c_str());
    if (module == nullptr) return loaded;
    Find(module, "BCryptOpenAlgorithmProvider", &loaded.open_provider);
    Find(module, "BCryptCreateHash", &loaded.create_hash);
    Find(module, "BCryptHashData", &loaded.hash_data);
    Find(module, "BCryptFinishHash", &loaded.finish_hash);
    Find(module, "BCryptDuplicateHash", &loaded.duplicate_hash);
    Find(module, "BCryptDestroyHash", &loaded.destroy_hash);
    // The order matters: open_provider is called only after all six pointers are known to be set.
    // A null sha256 then marks a failure at whichever step.
    if (loaded.open_provider == nullptr || loaded.create_hash == nullptr ||
        loaded.hash_data == nullptr || loaded.finish_hash == nullptr ||
        loaded.duplicate_hash == nullptr || loaded.destroy_hash == nullptr ||
        loaded.open_provider(&loaded.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
      loaded.sha256 = nullptr;
    }
    return loaded;
  }();
  return cng.sha256 != nullptr ? &cng : nullptr;
}

}  // namespace

struct Sha256::State {
  const Cng* cng = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->cng = LoadCng();
  // The null test must come first, as create_hash is reached through cng. The null object and zero
  // size leave it to CNG to allocate the hash object.
  if (state_->cng == nullptr ||
      state_->cng->create_hash(state_->cng->sha256, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) state_->cng->destroy_hash(state_->hash);
}

void Sha256::Update(const std::uint8_t* data, std::size_t n) {
  // CNG takes a ULONG length.
  while (n > 0) {
    // At most 1 GiB a call, so 3 GiB takes three. With n at 0 no call is made.
    const ULONG part = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    if (state_->cng->hash_data(state_->hash, const_cast<PUCHAR>(data), part, 0) < 0) {
      throw std::bad_alloc();
    }
    data += part;
    n -= part;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  // The handle takes no more data after this; the destructor still has to destroy it.
  if (state_->cng->finish_hash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) <
      0) {
    throw std::bad_alloc();
  }
  return digest;
}

Sha256Digest Sha256::DigestSoFar() const {
  BCRYPT_HASH_HANDLE copy = nullptr;
  if (state_->cng->duplicate_hash(state_->hash, &copy, nullptr, 0, 0) < 0) throw std::bad_alloc();
  Sha256Digest digest{};
  const NTSTATUS status =
      state_->cng->finish_hash(copy, digest.data(), static_cast<ULONG>(digest.size()), 0);
  // Destroyed on success and failure alike, before the throw could skip it.
  state_->cng->destroy_hash(copy);
  if (status < 0) throw std::bad_alloc();
  return digest;
}

}  // namespace veridune
