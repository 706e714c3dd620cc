// Crypt32 as the Windows verifier uses it: its functions loaded from the system folder, the
// structures it decodes, and a PKCS #7 message opened with the certificates it carries.
#pragma once

#include <windows.h>
// After windows.h, whose types they use.
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace veridune::crypt32 {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Loaded from the system folder (platform/win32/system_library.h).
struct Crypt32 {
  decltype(&CryptMsgOpenToDecode) msg_open_to_decode = nullptr;
  decltype(&CryptMsgUpdate) msg_update = nullptr;
  decltype(&CryptMsgGetParam) msg_get_param = nullptr;
  decltype(&CryptMsgControl) msg_control = nullptr;
  decltype(&CryptMsgClose) msg_close = nullptr;
  decltype(&CryptMsgVerifyCountersignatureEncodedEx) verify_countersignature = nullptr;
  decltype(&CryptDecodeObjectEx) decode_object = nullptr;
  decltype(&CertOpenStore) open_store = nullptr;
  decltype(&CertCloseStore) close_store = nullptr;
  decltype(&CertGetSubjectCertificateFromStore) find_subject = nullptr;
  decltype(&CertFreeCertificateContext) free_certificate = nullptr;
  decltype(&CertNameToStrW) name_to_text = nullptr;
  decltype(&CertGetNameStringW) name_string = nullptr;
  decltype(&CertGetCertificateChain) get_chain = nullptr;
  decltype(&CertVerifyCertificateChainPolicy) verify_chain_policy = nullptr;
  decltype(&CertFreeCertificateChain) free_chain = nullptr;
  // wintrust.dll's decoder of SpcIndirectDataContent, called directly: through
  // CryptDecodeObjectEx, crypt32 would load wintrust.dll by its bare name.
  BOOL(WINAPI* decode_indirect_data)
  (DWORD, LPCSTR, const BYTE*, DWORD, DWORD, void*, DWORD*) = nullptr;
  bool loaded = false;
};

// Loaded once; loaded is false where a DLL or a function is missing.
const Crypt32& LoadCrypt32();

using Bytes = std::vector<std::uint8_t>;

// A decoded structure, kept aligned for the pointers in it. Never smaller than the structures
// read from it, zeros where nothing was written: a call that succeeds with nothing (Wine's
// answer for an empty attribute set) reads as empty, not as a null pointer.
class Decoded {
 public:
  static constexpr std::size_t kLeast = 512;
  template <typename T>
  const T* as() const {
    static_assert(sizeof(T) <= kLeast);
    return reinterpret_cast<const T*>(words_.data());
  }
  void* Resize(DWORD bytes) {
    words_.assign((std::max<std::size_t>(bytes, kLeast) + 7) / 8, 0);
    return words_.data();
  }
  Decoded() { Resize(0); }

 private:
  std::vector<std::uint64_t> words_;
};

// Decodes der as the structure type names, into out.
bool Decode(const Crypt32& c, LPCSTR type, const BYTE* der, DWORD n, Decoded* out);

class Message {
 public:
  explicit Message(const Crypt32& c) : c_(c) {}
  ~Message() {
    if (store_ != nullptr) c_.close_store(store_, 0);
    if (message_ != nullptr) c_.msg_close(message_);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  bool Open(const std::uint8_t* der, std::size_t n) {
    if (n > 0x7FFFFFFF) return false;
    message_ = c_.msg_open_to_decode(kEncoding, 0, 0, 0, nullptr, nullptr);
    if (message_ == nullptr || !c_.msg_update(message_, der, static_cast<DWORD>(n), TRUE)) {
      return false;
    }
    DWORD type = 0;
    DWORD size = sizeof type;
    if (!c_.msg_get_param(message_, CMSG_TYPE_PARAM, 0, &type, &size) || type != CMSG_SIGNED) {
      return false;
    }
    store_ = c_.open_store(CERT_STORE_PROV_MSG, kEncoding, 0, 0, message_);
    return store_ != nullptr;
  }

  bool Param(DWORD type, DWORD index, Bytes* out) const {
    DWORD size = 0;
    if (!c_.msg_get_param(message_, type, index, nullptr, &size)) return false;
    out->assign(size, 0);
    if (!c_.msg_get_param(message_, type, index, out->data(), &size)) return false;
    out->resize(size);
    return true;
  }
  bool Param(DWORD type, DWORD index, Decoded* out) const {
    DWORD size = 0;
    if (!c_.msg_get_param(message_, type, index, nullptr, &size)) return false;
    return c_.msg_get_param(message_, type, index, out->Resize(size), &size);
  }

  std::string InnerType() const {
    Bytes type;
    if (!Param(CMSG_INNER_CONTENT_TYPE_PARAM, 0, &type) || type.empty()) return "";
    return std::string(reinterpret_cast<const char*>(type.data()),
                       strnlen(reinterpret_cast<const char*>(type.data()), type.size()));
  }

  DWORD SignerCount() const {
    DWORD count = 0;
    DWORD size = sizeof count;
    return c_.msg_get_param(message_, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size) ? count : 0;
  }

  // The signer's certificate from the message's own, or null; free it with FreeCertificate.
  PCCERT_CONTEXT Signer() const {
    Decoded info;
    if (!Param(CMSG_SIGNER_CERT_INFO_PARAM, 0, &info)) return nullptr;
    return c_.find_subject(store_, kEncoding, const_cast<PCERT_INFO>(info.as<CERT_INFO>()));
  }

  bool VerifySignature(PCCERT_CONTEXT signer) const {
    return c_.msg_control(message_, 0, CMSG_CTRL_VERIFY_SIGNATURE, signer->pCertInfo) != 0;
  }

  HCERTSTORE store() const { return store_; }

 private:
  const Crypt32& c_;
  HCRYPTMSG message_ = nullptr;
  HCERTSTORE store_ = nullptr;
};

}  // namespace veridune::crypt32
