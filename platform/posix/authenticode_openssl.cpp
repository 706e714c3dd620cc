#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/authenticode.h"

// The Authenticode types OpenSSL does not know, declared with its templates so that it parses
// them: SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }, where DigestInfo is OpenSSL's X509_SIG.
struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
};
struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  X509_SIG* messageDigest;
};

DECLARE_ASN1_FUNCTIONS(SpcIndirectDataContent);

namespace veridune {
namespace {

constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kCountersignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;
using OwnedPkcs7 = Owned<PKCS7, PKCS7_free>;
using OwnedBio = Owned<BIO, BIO_free_all>;
using OwnedStoreContext = Owned<X509_STORE_CTX, X509_STORE_CTX_free>;
using OwnedStore = Owned<X509_STORE, X509_STORE_free>;
using OwnedIndirectData = Owned<SpcIndirectDataContent, SpcIndirectDataContent_free>;
using OwnedSignerInfo = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using OwnedTstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using OwnedDigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using OwnedBignum = Owned<BIGNUM, BN_free>;

void FreeOpenSslText(char* text) { OPENSSL_free(text); }
void FreeBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

std::string OidText(const ASN1_OBJECT* object) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, object, 1);
  return n > 0 && static_cast<std::size_t>(n) < sizeof text ? text : "";
}

std::optional<DigestAlgorithm> AlgorithmOf(const ASN1_OBJECT* object) {
  switch (OBJ_obj2nid(object)) {
    case NID_sha1:
      return DigestAlgorithm::kSha1;
    case NID_sha256:
      return DigestAlgorithm::kSha256;
    case NID_sha384:
      return DigestAlgorithm::kSha384;
    case NID_sha512:
      return DigestAlgorithm::kSha512;
    case NID_md5:
      return DigestAlgorithm::kMd5;
    default:
      return std::nullopt;
  }
}

std::vector<std::uint8_t> DigestOf(DigestAlgorithm algorithm, const std::uint8_t* data,
                                   std::size_t n) {
  Digest digest(algorithm);
  digest.Update(data, n);
  return digest.Finish();
}

bool Equal(const std::vector<std::uint8_t>& digest, const ASN1_OCTET_STRING* octets) {
  return octets != nullptr &&
         static_cast<std::size_t>(ASN1_STRING_length(octets)) == digest.size() &&
         std::equal(digest.begin(), digest.end(), ASN1_STRING_get0_data(octets));
}

std::optional<std::int64_t> Seconds(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&parts));
}

std::string NameText(const X509_NAME* name) {
  constexpr unsigned long kFlags =
      (XN_FLAG_RFC2253 & ~XN_FLAG_SEP_MASK & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC;
  OwnedBio bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return "";
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : "";
}

std::string CommonName(const X509_NAME* name) {
  int index = -1;
  for (int next; (next = X509_NAME_get_index_by_NID(name, NID_commonName, index)) >= 0;) {
    index = next;
  }
  if (index < 0) return "";
  unsigned char* text = nullptr;
  const int n =
      ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (n < 0) return "";
  std::string common(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
  OPENSSL_free(text);
  return common;
}

CertificateFacts FactsOf(X509* certificate) {
  CertificateFacts facts;
  facts.subject = NameText(X509_get_subject_name(certificate));
  facts.issuer = NameText(X509_get_issuer_name(certificate));
  facts.subject_cn = CommonName(X509_get_subject_name(certificate));
  facts.issuer_cn = CommonName(X509_get_issuer_name(certificate));
  OwnedBignum serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  if (serial) {
    std::unique_ptr<char, void (*)(char*)> hex(BN_bn2hex(serial.get()), FreeOpenSslText);
    if (hex) facts.serial = hex.get();
  }
  unsigned char* der = nullptr;
  const int n = i2d_X509(certificate, &der);
  if (n > 0) {
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, FreeBytes);
    facts.thumbprint =
        LowerHex(DigestOf(DigestAlgorithm::kSha256, der, static_cast<std::size_t>(n)));
  }
  facts.not_before = Seconds(X509_get0_notBefore(certificate)).value_or(0);
  facts.not_after = Seconds(X509_get0_notAfter(certificate)).value_or(0);
  return facts;
}

// The DER of an attribute value that is a SEQUENCE (a SignerInfo, a ContentInfo).
bool SequenceBytes(const ASN1_TYPE* value, const std::uint8_t** der, std::size_t* n) {
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    return false;
  }
  *der = ASN1_STRING_get0_data(value->value.sequence);
  *n = static_cast<std::size_t>(ASN1_STRING_length(value->value.sequence));
  return true;
}

X509* FindCertificate(STACK_OF(X509) * certificates, PKCS7_ISSUER_AND_SERIAL* id) {
  if (certificates == nullptr || id == nullptr) return nullptr;
  return X509_find_by_issuer_and_serial(certificates, id->issuer, id->serial);
}

class OpenSslVerifier : public NestingVerifier {
 public:
  explicit OpenSslVerifier(X509_STORE* roots) : roots_(roots) {}

 private:
  // What a blob left in the thread's error queue is not the next one's.
  void ReadOne(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
               std::vector<std::vector<std::uint8_t>>* nested) const override {
    Read(der, n, result, nested);
    ERR_clear_error();
  }

  void Read(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
            std::vector<std::vector<std::uint8_t>>* nested) const {
    const auto malformed = [result](const char* reason) {
      result->malformed = true;
      result->reason = reason;
    };
    if (n > static_cast<std::size_t>(LONG_MAX)) return malformed("the signature is too large");
    const unsigned char* at = der;
    OwnedPkcs7 message(d2i_PKCS7(nullptr, &at, static_cast<long>(n)));
    if (!message) return malformed("the signature is not a PKCS #7 message");
    if (!PKCS7_type_is_signed(message.get()) || message->d.sign == nullptr) {
      return malformed("the PKCS #7 message is not SignedData");
    }
    PKCS7_SIGNED* signed_data = message->d.sign;
    PKCS7* contents = signed_data->contents;
    if (contents == nullptr || OidText(contents->type) != kIndirectDataOid) {
      return malformed("the signed content is not SpcIndirectDataContent");
    }
    const std::uint8_t* content = nullptr;
    std::size_t content_size = 0;
    if (!SequenceBytes(contents->d.other, &content, &content_size)) {
      return malformed("the signed content is missing");
    }
    const unsigned char* parse = content;
    OwnedIndirectData indirect(
        d2i_SpcIndirectDataContent(nullptr, &parse, static_cast<long>(content_size)));
    if (!indirect) return malformed("SpcIndirectDataContent cannot be decoded");
    const X509_ALGOR* digest_algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_get0(indirect->messageDigest, &digest_algorithm, &digest);
    result->algorithm = AlgorithmOf(digest_algorithm->algorithm);
    if (!result->algorithm)
      return malformed("the image digest's algorithm is not MD5, SHA-1 or SHA-2");
    result->signed_digest.assign(ASN1_STRING_get0_data(digest),
                                 ASN1_STRING_get0_data(digest) + ASN1_STRING_length(digest));
    if (result->signed_digest.size() != DigestLength(*result->algorithm)) {
      return malformed("the image digest has the wrong length for its algorithm");
    }

    STACK_OF(PKCS7_SIGNER_INFO)* signer_infos = PKCS7_get_signer_info(message.get());
    if (signer_infos == nullptr || sk_PKCS7_SIGNER_INFO_num(signer_infos) != 1) {
      return malformed("the message has no signer or more than one");
    }
    PKCS7_SIGNER_INFO* signer_info = sk_PKCS7_SIGNER_INFO_value(signer_infos, 0);
    X509* signer = FindCertificate(signed_data->cert, signer_info->issuer_and_serial);
    if (signer == nullptr) return malformed("the signer's certificate is not in the message");
    result->signer = FactsOf(signer);

    // As Authenticode hashes it: the content without its outer tag and length.
    long body_size = 0;
    int tag = 0;
    int tag_class = 0;
    const unsigned char* body = content;
    if ((ASN1_get_object(&body, &body_size, &tag, &tag_class, static_cast<long>(content_size)) &
         0x80) != 0 ||
        body + body_size > content + content_size) {
      return malformed("the signed content's length is wrong");
    }
    // Behind a buffer: given a memory BIO, PKCS7_verify of OpenSSL 3.0 copies it into one of its
    // own, which it leaks when the message names a digest it does not know.
    OwnedBio body_bio(BIO_new(BIO_f_buffer()));
    BIO* memory = BIO_new_mem_buf(body, static_cast<int>(body_size));
    if (!body_bio || memory == nullptr) {
      BIO_free(memory);
      throw std::bad_alloc();
    }
    BIO_push(body_bio.get(), memory);
    result->signature_verified =
        PKCS7_verify(message.get(), nullptr, nullptr, body_bio.get(), nullptr,
                     PKCS7_NOVERIFY | PKCS7_NOCHAIN | PKCS7_BINARY) == 1;
    if (!result->signature_verified) {
      result->signature_problem = "the signer's signature over the signed content does not verify";
    }
    ERR_clear_error();

    const TimestampReading timestamp = ReadUnsignedAttributes(signed_data, signer_info, nested);
    RecordSigningTime(timestamp, result);
    CheckChain(signer, signed_data->cert, result);
  }

  // Timestamps and nested signatures. The first timestamp that holds gives the time.
  TimestampReading ReadUnsignedAttributes(PKCS7_SIGNED* signed_data, PKCS7_SIGNER_INFO* signer_info,
                                          std::vector<std::vector<std::uint8_t>>* nested) const {
    TimestampReading found;
    std::string problem;
    const int count = X509at_get_attr_count(signer_info->unauth_attr);
    for (int i = 0; i < count; ++i) {
      X509_ATTRIBUTE* attribute = X509at_get_attr(signer_info->unauth_attr, i);
      const std::string oid = OidText(X509_ATTRIBUTE_get0_object(attribute));
      const int values = X509_ATTRIBUTE_count(attribute);
      for (int k = 0; k < values; ++k) {
        const std::uint8_t* der = nullptr;
        std::size_t n = 0;
        if (!SequenceBytes(X509_ATTRIBUTE_get0_type(attribute, k), &der, &n)) continue;
        if (oid == kNestedSignatureOid) {
          if (nested->size() < kMaxSignatures) nested->emplace_back(der, der + n);
          continue;
        }
        if (found.source != TimeSource::kNone) continue;
        TimestampReading timestamp;
        if (oid == kCountersignatureOid) {
          timestamp = ReadCountersignature(der, n, signed_data, signer_info);
        } else if (oid == kRfc3161Oid) {
          timestamp = ReadRfc3161(der, n, signer_info);
        } else {
          continue;
        }
        if (timestamp.problem.empty()) {
          found = timestamp;
        } else if (problem.empty()) {
          problem = timestamp.problem;
        }
      }
    }
    if (found.source == TimeSource::kNone) found.problem = problem;
    return found;
  }

  TimestampReading ReadCountersignature(const std::uint8_t* der, std::size_t n,
                                        PKCS7_SIGNED* signed_data,
                                        PKCS7_SIGNER_INFO* signer_info) const {
    TimestampReading timestamp;
    const unsigned char* at = der;
    OwnedSignerInfo counter(d2i_PKCS7_SIGNER_INFO(nullptr, &at, static_cast<long>(n)));
    if (!counter) return TimestampReading::Problem("the countersignature cannot be decoded");
    X509* countersigner = FindCertificate(signed_data->cert, counter->issuer_and_serial);
    if (countersigner == nullptr) {
      return TimestampReading::Problem("the countersigner's certificate is not in the message");
    }
    const auto algorithm = AlgorithmOf(counter->digest_alg->algorithm);
    const ASN1_TYPE* digest = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_messageDigest);
    const ASN1_TYPE* time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
    if (!algorithm || digest == nullptr || digest->type != V_ASN1_OCTET_STRING || time == nullptr) {
      return TimestampReading::Problem("the countersignature lacks its digest or time");
    }
    const ASN1_OCTET_STRING* signature = signer_info->enc_digest;
    if (!Equal(DigestOf(*algorithm, ASN1_STRING_get0_data(signature),
                        static_cast<std::size_t>(ASN1_STRING_length(signature))),
               digest->value.octet_string)) {
      return TimestampReading::Problem("the countersignature is not over this signature");
    }
    // The countersigner signed the DER of its authenticated attributes as a SET.
    unsigned char* attributes = nullptr;
    const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(counter->auth_attr), &attributes,
                                     ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (length <= 0) return TimestampReading::Problem("the countersignature cannot be decoded");
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(attributes, FreeBytes);
    OwnedDigestContext context(EVP_MD_CTX_new());
    const EVP_MD* md = EVP_get_digestbyobj(counter->digest_alg->algorithm);
    const bool verified =
        context && md != nullptr &&
        EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr,
                             X509_get0_pubkey(countersigner)) == 1 &&
        EVP_DigestVerify(context.get(), ASN1_STRING_get0_data(counter->enc_digest),
                         static_cast<std::size_t>(ASN1_STRING_length(counter->enc_digest)),
                         attributes, static_cast<std::size_t>(length)) == 1;
    ERR_clear_error();
    if (!verified)
      return TimestampReading::Problem("the countersignature's own signature does not verify");
    const ASN1_TIME* signing_time =
        time->type == V_ASN1_UTCTIME || time->type == V_ASN1_GENERALIZEDTIME ? time->value.utctime
                                                                             : nullptr;
    const auto seconds = Seconds(signing_time);
    if (!seconds) return TimestampReading::Problem("the countersignature's time cannot be read");
    if (!TimestampSignerTrusted(countersigner, signed_data->cert, *seconds)) {
      return TimestampReading::Problem(
          "the countersigner does not lead to a trusted root for timestamping");
    }
    timestamp.source = TimeSource::kCountersignature;
    timestamp.time = *seconds;
    return timestamp;
  }

  TimestampReading ReadRfc3161(const std::uint8_t* der, std::size_t n,
                               PKCS7_SIGNER_INFO* signer_info) const {
    TimestampReading timestamp;
    const unsigned char* at = der;
    OwnedPkcs7 token(d2i_PKCS7(nullptr, &at, static_cast<long>(n)));
    if (!token || !PKCS7_type_is_signed(token.get()) || token->d.sign == nullptr) {
      return TimestampReading::Problem("the RFC 3161 timestamp cannot be decoded");
    }
    OwnedTstInfo info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) return TimestampReading::Problem("the RFC 3161 timestamp holds no TSTInfo");
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const auto algorithm = AlgorithmOf(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    const ASN1_OCTET_STRING* signature = signer_info->enc_digest;
    if (!algorithm || !Equal(DigestOf(*algorithm, ASN1_STRING_get0_data(signature),
                                      static_cast<std::size_t>(ASN1_STRING_length(signature))),
                             TS_MSG_IMPRINT_get_msg(imprint))) {
      return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
    }
    const bool verified = PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr,
                                       PKCS7_NOVERIFY | PKCS7_NOCHAIN | PKCS7_BINARY) == 1;
    ERR_clear_error();
    if (!verified)
      return TimestampReading::Problem("the RFC 3161 timestamp's own signature does not verify");
    const auto seconds = Seconds(TS_TST_INFO_get_time(info.get()));
    if (!seconds) return TimestampReading::Problem("the RFC 3161 timestamp's time cannot be read");
    STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
    X509* authority =
        signers != nullptr && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    const bool trusted =
        authority != nullptr && TimestampSignerTrusted(authority, token->d.sign->cert, *seconds);
    sk_X509_free(signers);
    ERR_clear_error();
    if (!trusted) {
      return TimestampReading::Problem(
          "the timestamp authority does not lead to a trusted root for timestamping");
    }
    timestamp.source = TimeSource::kRfc3161;
    timestamp.time = *seconds;
    return timestamp;
  }

  // Without roots no timestamp signer can be checked, and none needs to be: the time then only
  // informs, since no chain is checked at it.
  bool TimestampSignerTrusted(X509* certificate, STACK_OF(X509) * untrusted,
                              std::int64_t at) const {
    if (roots_ == nullptr) return true;
    OwnedStoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), roots_.get(), certificate, untrusted) != 1) {
      return false;
    }
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()), static_cast<time_t>(at));
    return X509_verify_cert(context.get()) == 1;
  }

  void CheckChain(X509* signer, STACK_OF(X509) * untrusted, DecodedSignature* result) const {
    if (roots_ == nullptr) {
      result->chain = ChainVerdict::kNotChecked;
      return;
    }
    OwnedStoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), roots_.get(), signer, untrusted) != 1) {
      throw std::bad_alloc();
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()),
                               static_cast<time_t>(result->checked_at));
    const bool verified = X509_verify_cert(context.get()) == 1;
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    if (!verified) {
      result->chain = error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID
                          ? ChainVerdict::kExpired
                          : ChainVerdict::kUntrustedRoot;
      result->chain_problem = X509_verify_cert_error_string(error);
      return;
    }
    const std::uint32_t flags = X509_get_extension_flags(signer);
    if ((flags & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
      result->chain = ChainVerdict::kUntrustedRoot;
      result->chain_problem = "the signer's certificate is not for code signing";
      return;
    }
    result->chain = ChainVerdict::kTrusted;
  }

  OwnedStore roots_;
};

SystemError LoadRoots(const NativeString& path, X509_STORE* store) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    if (error) return {ErrorKind::kOther, path + ": " + error.message()};
  } else {
    files.push_back(path);
  }
  for (const auto& file : files) {
    // Another kind of file in a folder of roots is passed over; a named file must hold roots.
    if (X509_STORE_load_file(store, file.c_str()) != 1 && files.size() == 1 &&
        !std::filesystem::is_directory(path, error)) {
      ERR_clear_error();
      const bool missing = !std::filesystem::exists(path, error);
      return {missing ? ErrorKind::kNotFound : ErrorKind::kOther,
              path + (missing ? ": no such file or folder" : ": no PEM certificate in it")};
    }
    ERR_clear_error();
  }
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  if (objects == nullptr || sk_X509_OBJECT_num(objects) == 0) {
    return {ErrorKind::kOther, path + ": no PEM certificate in it"};
  }
  return {};
}

}  // namespace

SystemError CreateAuthenticodeVerifier(const NativeString& roots,
                                       std::unique_ptr<AuthenticodeVerifier>* verifier) {
  OwnedStore store;
  if (!roots.empty()) {
    store.reset(X509_STORE_new());
    if (!store) throw std::bad_alloc();
    if (SystemError error = LoadRoots(roots, store.get()); error.failed()) return error;
  }
  *verifier = std::make_unique<OpenSslVerifier>(store.release());
  return {};
}

}  // namespace veridune

// The templates of the types above, left as written: clang-format takes them for code.
// clang-format off
ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) = {
    ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
    ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

ASN1_SEQUENCE(SpcIndirectDataContent) = {
    ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
    ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, X509_SIG),
} ASN1_SEQUENCE_END(SpcIndirectDataContent)

IMPLEMENT_ASN1_FUNCTIONS(SpcIndirectDataContent)
