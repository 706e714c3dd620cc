#include <windows.h>
// After windows.h, whose types they use.
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/authenticode.h"
#include "platform/native_string.h"
#include "platform/win32/system_library.h"

namespace veridune {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kCountersignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kTstInfoOid = "1.2.840.113549.1.9.16.1.4";
constexpr const char* kMessageDigestOid = "1.2.840.113549.1.9.4";
constexpr const char* kSigningTimeOid = "1.2.840.113549.1.9.5";
constexpr const char* kCodeSigningOid = "1.3.6.1.5.5.7.3.3";
constexpr const char* kCommonNameOid = "2.5.4.3";
constexpr BYTE kOctetStringTag = 0x04;
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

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

const Crypt32& LoadCrypt32() {
  static const Crypt32 crypt32 = [] {
    Crypt32 c;
    const HMODULE module = LoadSystemLibrary(L"crypt32.dll");
    const HMODULE trust = LoadSystemLibrary(L"wintrust.dll");
    if (module == nullptr || trust == nullptr) return c;
    FindExport(module, "CryptMsgOpenToDecode", &c.msg_open_to_decode);
    FindExport(module, "CryptMsgUpdate", &c.msg_update);
    FindExport(module, "CryptMsgGetParam", &c.msg_get_param);
    FindExport(module, "CryptMsgControl", &c.msg_control);
    FindExport(module, "CryptMsgClose", &c.msg_close);
    FindExport(module, "CryptMsgVerifyCountersignatureEncodedEx", &c.verify_countersignature);
    FindExport(module, "CryptDecodeObjectEx", &c.decode_object);
    FindExport(module, "CertOpenStore", &c.open_store);
    FindExport(module, "CertCloseStore", &c.close_store);
    FindExport(module, "CertGetSubjectCertificateFromStore", &c.find_subject);
    FindExport(module, "CertFreeCertificateContext", &c.free_certificate);
    FindExport(module, "CertNameToStrW", &c.name_to_text);
    FindExport(module, "CertGetNameStringW", &c.name_string);
    FindExport(module, "CertGetCertificateChain", &c.get_chain);
    FindExport(module, "CertVerifyCertificateChainPolicy", &c.verify_chain_policy);
    FindExport(module, "CertFreeCertificateChain", &c.free_chain);
    FindExport(trust, "WVTAsn1SpcIndirectDataContentDecode", &c.decode_indirect_data);
    c.loaded = c.msg_open_to_decode && c.msg_update && c.msg_get_param && c.msg_control &&
               c.msg_close && c.decode_object && c.open_store && c.close_store && c.find_subject &&
               c.free_certificate && c.name_to_text && c.name_string && c.get_chain &&
               c.verify_chain_policy && c.free_chain && c.decode_indirect_data;
    return c;
  }();
  return crypt32;
}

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

bool Decode(const Crypt32& c, LPCSTR type, const BYTE* der, DWORD n, Decoded* out) {
  DWORD size = 0;
  if (!c.decode_object(X509_ASN_ENCODING, type, der, n, 0, nullptr, nullptr, &size)) return false;
  return c.decode_object(X509_ASN_ENCODING, type, der, n, 0, nullptr, out->Resize(size), &size);
}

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

std::optional<DigestAlgorithm> AlgorithmOf(const char* oid) {
  if (oid == nullptr) return std::nullopt;
  const std::string text = oid;
  if (text == szOID_OIWSEC_sha1) return DigestAlgorithm::kSha1;
  if (text == szOID_NIST_sha256) return DigestAlgorithm::kSha256;
  if (text == "2.16.840.1.101.3.4.2.2") return DigestAlgorithm::kSha384;
  if (text == "2.16.840.1.101.3.4.2.3") return DigestAlgorithm::kSha512;
  if (text == szOID_RSA_MD5) return DigestAlgorithm::kMd5;
  return std::nullopt;
}

Bytes DigestOf(DigestAlgorithm algorithm, const std::uint8_t* data, std::size_t n) {
  Digest digest(algorithm);
  digest.Update(data, n);
  return digest.Finish();
}

std::int64_t Seconds(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return (ticks - kFileTimeOf1970) / 10000000;
}

FILETIME FileTime(std::int64_t seconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * 10000000 + kFileTimeOf1970);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string NameText(const Crypt32& c, CERT_NAME_BLOB* name) {
  constexpr DWORD kFlags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  const DWORD length = c.name_to_text(X509_ASN_ENCODING, name, kFlags, nullptr, 0);
  if (length <= 1) return "";
  std::wstring text(length, L'\0');
  c.name_to_text(X509_ASN_ENCODING, name, kFlags, text.data(), length);
  text.resize(length - 1);
  return ToUtf8(text);
}

std::string CommonName(const Crypt32& c, PCCERT_CONTEXT certificate, DWORD flags) {
  void* oid = const_cast<char*>(kCommonNameOid);
  const DWORD length = c.name_string(certificate, CERT_NAME_ATTR_TYPE, flags, oid, nullptr, 0);
  if (length <= 1) return "";
  std::wstring text(length, L'\0');
  c.name_string(certificate, CERT_NAME_ATTR_TYPE, flags, oid, text.data(), length);
  text.resize(length - 1);
  return ToUtf8(text);
}

CertificateFacts FactsOf(const Crypt32& c, PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  CERT_INFO* info = certificate->pCertInfo;
  facts.subject = NameText(c, &info->Subject);
  facts.issuer = NameText(c, &info->Issuer);
  facts.subject_cn = CommonName(c, certificate, 0);
  facts.issuer_cn = CommonName(c, certificate, CERT_NAME_ISSUER_FLAG);
  // Little-endian in the blob; written as OpenSSL writes a serial, without leading zero bytes.
  Bytes serial(info->SerialNumber.pbData, info->SerialNumber.pbData + info->SerialNumber.cbData);
  std::reverse(serial.begin(), serial.end());
  while (serial.size() > 1 && serial.front() == 0) serial.erase(serial.begin());
  for (char& digit : facts.serial = LowerHex(serial)) {
    digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
  }
  facts.thumbprint = LowerHex(
      DigestOf(DigestAlgorithm::kSha256, certificate->pbCertEncoded, certificate->cbCertEncoded));
  facts.not_before = Seconds(info->NotBefore);
  facts.not_after = Seconds(info->NotAfter);
  return facts;
}

// The attribute values of an attribute set with the given type.
std::vector<const CRYPT_ATTR_BLOB*> Values(const CRYPT_ATTRIBUTES* attributes, const char* oid) {
  std::vector<const CRYPT_ATTR_BLOB*> values;
  for (DWORD i = 0; attributes != nullptr && i < attributes->cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes->rgAttr[i];
    if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, oid) != 0) continue;
    for (DWORD k = 0; k < attribute.cValue; ++k) values.push_back(&attribute.rgValue[k]);
  }
  return values;
}

class Crypt32Verifier : public NestingVerifier {
 private:
  void ReadOne(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
               std::vector<Bytes>* nested) const override {
    const auto malformed = [result](const char* reason) {
      result->malformed = true;
      result->reason = reason;
    };
    const Crypt32& c = LoadCrypt32();
    if (!c.loaded) return malformed("crypt32.dll cannot be loaded");
    Message message(c);
    if (!message.Open(der, n)) return malformed("the signature is not a PKCS #7 SignedData");
    if (message.InnerType() != kIndirectDataOid) {
      return malformed("the signed content is not SpcIndirectDataContent");
    }
    Bytes content;
    if (!message.Param(CMSG_CONTENT_PARAM, 0, &content) || content.empty()) {
      return malformed("the signed content is missing");
    }
    Decoded indirect;
    DWORD size = 0;
    if (!c.decode_indirect_data(X509_ASN_ENCODING, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(),
                                static_cast<DWORD>(content.size()), 0, nullptr, &size) ||
        !c.decode_indirect_data(X509_ASN_ENCODING, SPC_INDIRECT_DATA_CONTENT_STRUCT, content.data(),
                                static_cast<DWORD>(content.size()), 0, indirect.Resize(size),
                                &size)) {
      return malformed("SpcIndirectDataContent cannot be decoded");
    }
    const SPC_INDIRECT_DATA_CONTENT* data = indirect.as<SPC_INDIRECT_DATA_CONTENT>();
    result->algorithm = AlgorithmOf(data->DigestAlgorithm.pszObjId);
    if (!result->algorithm)
      return malformed("the image digest's algorithm is not MD5, SHA-1 or SHA-2");
    result->signed_digest.assign(data->Digest.pbData, data->Digest.pbData + data->Digest.cbData);
    if (result->signed_digest.size() != DigestLength(*result->algorithm)) {
      return malformed("the image digest has the wrong length for its algorithm");
    }
    if (message.SignerCount() != 1) return malformed("the message has no signer or more than one");
    const PCCERT_CONTEXT signer = message.Signer();
    if (signer == nullptr) return malformed("the signer's certificate is not in the message");
    result->signer = FactsOf(c, signer);

    result->signature_verified =
        message.VerifySignature(signer) && MessageDigestHolds(c, message, content);
    if (!result->signature_verified) {
      result->signature_problem = "the signer's signature over the signed content does not verify";
    }
    const TimestampReading timestamp = ReadUnsignedAttributes(c, message, nested);
    RecordSigningTime(timestamp, result);
    CheckChain(c, signer, message.store(), result);
    c.free_certificate(signer);
  }

  // The messageDigest attribute against the content as Authenticode hashes it: without its
  // outer tag and length. Their length is what the content's elements, decoded, leave over.
  static bool MessageDigestHolds(const Crypt32& c, const Message& message, const Bytes& content) {
    Decoded info;
    Decoded attributes;
    Decoded elements;
    if (!message.Param(CMSG_SIGNER_INFO_PARAM, 0, &info) ||
        !message.Param(CMSG_SIGNER_AUTH_ATTR_PARAM, 0, &attributes) ||
        !veridune::Decode(c, X509_SEQUENCE_OF_ANY, content.data(),
                          static_cast<DWORD>(content.size()), &elements)) {
      return false;
    }
    const auto algorithm = AlgorithmOf(info.as<CMSG_SIGNER_INFO>()->HashAlgorithm.pszObjId);
    const auto values = Values(attributes.as<CRYPT_ATTRIBUTES>(), kMessageDigestOid);
    Decoded digest;
    if (!algorithm || values.size() != 1 ||
        !veridune::Decode(c, X509_OCTET_STRING, values[0]->pbData, values[0]->cbData, &digest)) {
      return false;
    }
    std::size_t body = 0;
    const CRYPT_SEQUENCE_OF_ANY* sequence = elements.as<CRYPT_SEQUENCE_OF_ANY>();
    for (DWORD i = 0; i < sequence->cValue; ++i) body += sequence->rgValue[i].cbData;
    if (body > content.size()) return false;
    const Bytes computed = DigestOf(*algorithm, content.data() + (content.size() - body), body);
    const CRYPT_DATA_BLOB* signed_digest = digest.as<CRYPT_DATA_BLOB>();
    return signed_digest->cbData == computed.size() &&
           std::equal(computed.begin(), computed.end(), signed_digest->pbData);
  }

  TimestampReading ReadUnsignedAttributes(const Crypt32& c, const Message& message,
                                          std::vector<Bytes>* nested) const {
    Decoded attributes;
    if (!message.Param(CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0, &attributes)) return {};
    const CRYPT_ATTRIBUTES* unsigned_attributes = attributes.as<CRYPT_ATTRIBUTES>();
    for (const CRYPT_ATTR_BLOB* value : Values(unsigned_attributes, kNestedSignatureOid)) {
      if (nested->size() < kMaxSignatures)
        nested->emplace_back(value->pbData, value->pbData + value->cbData);
    }
    // Both timestamps are over the signer's signature value.
    Decoded info;
    if (!message.Param(CMSG_SIGNER_INFO_PARAM, 0, &info)) {
      return TimestampReading::Problem("the signature value cannot be read");
    }
    const CRYPT_DATA_BLOB& value = info.as<CMSG_SIGNER_INFO>()->EncryptedHash;
    const Bytes encrypted_digest(value.pbData, value.pbData + value.cbData);
    std::string problem;
    for (const CRYPT_ATTR_BLOB* value : Values(unsigned_attributes, kRfc3161Oid)) {
      const TimestampReading timestamp = ReadRfc3161(c, *value, encrypted_digest);
      if (timestamp.problem.empty()) return timestamp;
      if (problem.empty()) problem = timestamp.problem;
    }
    for (const CRYPT_ATTR_BLOB* value : Values(unsigned_attributes, kCountersignatureOid)) {
      const TimestampReading timestamp = ReadCountersignature(c, message, *value);
      if (timestamp.problem.empty()) return timestamp;
      if (problem.empty()) problem = timestamp.problem;
    }
    return TimestampReading::Problem(problem.c_str());
  }

  static TimestampReading ReadCountersignature(const Crypt32& c, const Message& message,
                                               const CRYPT_ATTR_BLOB& value) {
    Bytes encoded_signer;
    if (!message.Param(CMSG_ENCODED_SIGNER, 0, &encoded_signer)) {
      return TimestampReading::Problem(
          "the signer cannot be encoded to check its countersignature");
    }
    Decoded info;
    if (!veridune::Decode(c, PKCS7_SIGNER_INFO, value.pbData, value.cbData, &info)) {
      return TimestampReading::Problem("the countersignature cannot be decoded");
    }
    const CMSG_SIGNER_INFO* counter = info.as<CMSG_SIGNER_INFO>();
    CERT_INFO id{};
    id.Issuer = counter->Issuer;
    id.SerialNumber = counter->SerialNumber;
    const PCCERT_CONTEXT countersigner = c.find_subject(message.store(), kEncoding, &id);
    if (countersigner == nullptr) {
      return TimestampReading::Problem("the countersigner's certificate is not in the message");
    }
    const bool verified =
        c.verify_countersignature != nullptr &&
        c.verify_countersignature(0, kEncoding, const_cast<BYTE*>(encoded_signer.data()),
                                  static_cast<DWORD>(encoded_signer.size()), value.pbData,
                                  value.cbData, CMSG_VERIFY_SIGNER_CERT,
                                  const_cast<CERT_CONTEXT*>(countersigner), 0, nullptr);
    c.free_certificate(countersigner);
    if (!verified)
      return TimestampReading::Problem("the countersignature's own signature does not verify");
    const auto times = Values(&counter->AuthAttrs, kSigningTimeOid);
    Decoded time;
    if (times.size() != 1 ||
        !veridune::Decode(c, PKCS_UTC_TIME, times[0]->pbData, times[0]->cbData, &time)) {
      return TimestampReading::Problem("the countersignature's time cannot be read");
    }
    TimestampReading timestamp;
    timestamp.source = TimeSource::kCountersignature;
    timestamp.time = Seconds(*time.as<FILETIME>());
    return timestamp;
  }

  static TimestampReading ReadRfc3161(const Crypt32& c, const CRYPT_ATTR_BLOB& value,
                                      const Bytes& encrypted_digest) {
    Message token(c);
    if (!token.Open(value.pbData, value.cbData) || token.InnerType() != kTstInfoOid) {
      return TimestampReading::Problem("the RFC 3161 timestamp cannot be decoded");
    }
    Bytes content;
    if (!token.Param(CMSG_CONTENT_PARAM, 0, &content) || content.empty()) {
      return TimestampReading::Problem("the RFC 3161 timestamp holds no TSTInfo");
    }
    // Wine gives the content still wrapped in its OCTET STRING.
    Decoded unwrapped;
    if (content[0] == kOctetStringTag &&
        veridune::Decode(c, X509_OCTET_STRING, content.data(), static_cast<DWORD>(content.size()),
                         &unwrapped)) {
      const CRYPT_DATA_BLOB* octets = unwrapped.as<CRYPT_DATA_BLOB>();
      content.assign(octets->pbData, octets->pbData + octets->cbData);
    }
    Decoded info;
    if (!veridune::Decode(c, TIMESTAMP_INFO, content.data(), static_cast<DWORD>(content.size()),
                          &info)) {
      return TimestampReading::Problem("the RFC 3161 timestamp's TSTInfo cannot be decoded");
    }
    const CRYPT_TIMESTAMP_INFO* tst = info.as<CRYPT_TIMESTAMP_INFO>();
    const auto algorithm = AlgorithmOf(tst->HashAlgorithm.pszObjId);
    if (!algorithm)
      return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
    const Bytes imprint = DigestOf(*algorithm, encrypted_digest.data(), encrypted_digest.size());
    if (tst->HashedMessage.cbData != imprint.size() ||
        !std::equal(imprint.begin(), imprint.end(), tst->HashedMessage.pbData)) {
      return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
    }
    const PCCERT_CONTEXT authority = token.SignerCount() == 1 ? token.Signer() : nullptr;
    const bool verified = authority != nullptr && token.VerifySignature(authority);
    if (authority != nullptr) c.free_certificate(authority);
    if (!verified)
      return TimestampReading::Problem("the RFC 3161 timestamp's own signature does not verify");
    TimestampReading timestamp;
    timestamp.source = TimeSource::kRfc3161;
    timestamp.time = Seconds(tst->ftTime);
    return timestamp;
  }

  // The system's chain engine with the Authenticode policy, at the signing time or now.
  static void CheckChain(const Crypt32& c, PCCERT_CONTEXT signer, HCERTSTORE extra,
                         DecodedSignature* result) {
    char* usage[] = {const_cast<char*>(kCodeSigningOid)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    FILETIME at = FileTime(result->checked_at);
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // Nothing fetched: a hostile certificate's download addresses would have the scan call out.
    // Revocation is not checked either.
    if (!c.get_chain(nullptr, signer, &at, extra, &para, CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL,
                     nullptr, &chain)) {
      result->chain = ChainVerdict::kUntrustedRoot;
      result->chain_problem = "no chain could be built";
      return;
    }
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    const bool checked =
        c.verify_chain_policy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status) != 0;
    const DWORD trust_errors = chain->TrustStatus.dwErrorStatus;
    c.free_chain(chain);
    if (checked && status.dwError == 0) {
      result->chain = ChainVerdict::kTrusted;
      return;
    }
    const DWORD error = checked ? status.dwError : static_cast<DWORD>(CERT_E_CHAINING);
    if (error == static_cast<DWORD>(CERT_E_EXPIRED) ||
        (error != static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) &&
         (trust_errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0)) {
      result->chain = ChainVerdict::kExpired;
      result->chain_problem = "a certificate of the chain was not valid at the time checked";
      return;
    }
    result->chain = ChainVerdict::kUntrustedRoot;
    switch (error) {
      case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
        result->chain_problem = "the chain ends in a root that is not trusted";
        break;
      case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        result->chain_problem = "the signer's certificate is not for code signing";
        break;
      default:
        result->chain_problem = "no chain to a trusted root (error " + std::to_string(error) + ")";
        break;
    }
  }
};

}  // namespace

SystemError CreateAuthenticodeVerifier(const NativeString& roots,
                                       std::unique_ptr<AuthenticodeVerifier>* verifier) {
  if (!roots.empty()) {
    return {ErrorKind::kOther, "roots cannot be given on Windows: the system's store is used"};
  }
  *verifier = std::make_unique<Crypt32Verifier>();
  return {};
}

}  // namespace veridune
