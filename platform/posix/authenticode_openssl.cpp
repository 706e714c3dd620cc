/*
 * Decodes one PKCS #7 blob into a DecodedSignature: what it signs, who signed it, whether the
 * signature holds, when it was made and whether the chain is trusted. ReadOne hands the blob to
 * Read, which works from the outer message inward and stops with a reason at the first malformed
 * part. With the signer known, Read checks the signature, reads the timestamps and last has
 * CheckChain judge the certificate at result->checked_at. LoadRoots fills the one store that both
 * timestamp and chain checks use; without it no trust is judged. The ASN.1 templates at the end
 * implement the functions declared near the top.
 */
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
#include "platform/posix/openssl_timestamps.h"
#include "platform/posix/openssl_values.h"

// The Authenticode types OpenSSL does not know, declared with its templates so that it parses
// them: SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }, where DigestInfo is OpenSSL's X509_SIG.
struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  // Optional in the template below, so null when the message leaves it out.
  ASN1_TYPE* value;
};
struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  X509_SIG* messageDigest;
};

// Declares the d2i and free functions that Read and OwnedIndirectData use before the templates at
// the end of the file define them.
DECLARE_ASN1_FUNCTIONS(SpcIndirectDataContent);

namespace veridune {
namespace {

constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

using namespace openssl;
using OwnedIndirectData = Owned<SpcIndirectDataContent, SpcIndirectDataContent_free>;

class OpenSslVerifier : public NestingVerifier {
 public:
  // Takes ownership of roots; null means that chains are not checked.
  explicit OpenSslVerifier(X509_STORE* roots) : roots_(roots) {}

 private:
  // What a blob left in the thread's error queue is not the next one's.
  void ReadOne(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
               std::vector<std::vector<std::uint8_t>>* nested) const override {
    Read(der, n, result, nested);
    ERR_clear_error();
  }

  // A part that cannot be decoded ends the reading as malformed, with the facts found so far left
  // in result. A signature that decodes but does not verify is no such end: the problem is
  // recorded, and the timestamps and the chain are still read.
  void Read(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
            std::vector<std::vector<std::uint8_t>>* nested) const {
    const auto malformed = [result](const char* reason) {
      result->malformed = true;
      result->reason = reason;
    };
    // d2i_PKCS7 takes its length as a long, so a larger size could not be passed on unchanged.
    if (n > static_cast<std::size_t>(LONG_MAX)) return malformed("the signature is too large");
    const unsigned char* at = der;
    OwnedPkcs7 message(d2i_PKCS7(nullptr, &at, static_cast<long>(n)));
    if (!message) return malformed("the signature is not a PKCS #7 message");
    // The content of a PKCS #7 message is optional, so one typed as SignedData can still have a
    // null d.sign.
    if (!PKCS7_type_is_signed(message.get()) || message->d.sign == nullptr) {
      return malformed("the PKCS #7 message is not SignedData");
    }
    PKCS7_SIGNED* signed_data = message->d.sign;
    PKCS7* contents = signed_data->contents;
    // The type has to be checked before d.other is read: the contents are a union, and d.other is
    // the member in use only for types OpenSSL does not know, as this one is.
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
    // The stated algorithm and the bytes must agree: a digest labelled SHA-256 has to be 32 bytes
    // long, and one of 20 is refused.
    if (result->signed_digest.size() != DigestLength(*result->algorithm)) {
      return malformed("the image digest has the wrong length for its algorithm");
    }

    STACK_OF(PKCS7_SIGNER_INFO)* signer_infos = PKCS7_get_signer_info(message.get());
    // Exactly one signer, because the certificate, the timestamps and the chain below are all read
    // for that one alone.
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
    // Moves body past the tag and length and sets body_size to what follows; bit 0x80 of the
    // result reports an error. For content 30 05 and five more bytes, body becomes content + 2 and
    // body_size 5, so only those five bytes are hashed.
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
      // Not yet pushed behind body_bio, so it has to be freed on its own; BIO_free accepts null.
      BIO_free(memory);
      throw std::bad_alloc();
    }
    BIO_push(body_bio.get(), memory);
    // Checks the hash of the body and the signer's signature only. The flags keep OpenSSL from
    // verifying the signer's certificate, which is left to CheckChain.
    result->signature_verified =
        PKCS7_verify(message.get(), nullptr, nullptr, body_bio.get(), nullptr,
                     PKCS7_NOVERIFY | PKCS7_NOCHAIN | PKCS7_BINARY) == 1;
    if (!result->signature_verified) {
      result->signature_problem = "the signer's signature over the signed content does not verify";
    }
    ERR_clear_error();

    // Also fills nested, since nested signatures sit among the same unsigned attributes as the
    // timestamps.
    const TimestampReading timestamp =
        ReadTimestamps(roots_.get(), signed_data, signer_info, nested);
    RecordSigningTime(timestamp, result);
    CheckChain(signer, signed_data->cert, result);
  }

  // Builds a chain from signer to one of the roots, with the message's own certificates as
  // possible links but never as roots. Reads result->checked_at, which must be set before the
  // call.
  void CheckChain(X509* signer, STACK_OF(X509) * untrusted, DecodedSignature* result) const {
    if (roots_ == nullptr) {
      result->chain = ChainVerdict::kNotChecked;
      return;
    }
    OwnedStoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), roots_.get(), signer, untrusted) != 1) {
      throw std::bad_alloc();
    }
    // Without a time set here OpenSSL would check validity against the present, and a signature
    // timestamped while its certificate was valid would fail once that certificate expired.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()),
                               static_cast<time_t>(result->checked_at));
    const bool verified = X509_verify_cert(context.get()) == 1;
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    if (!verified) {
      // Only the two validity-period errors count as kExpired; every other failure of the chain
      // becomes kUntrustedRoot, with OpenSSL's own text telling which it was.
      result->chain = error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID
                          ? ChainVerdict::kExpired
                          : ChainVerdict::kUntrustedRoot;
      result->chain_problem = X509_verify_cert_error_string(error);
      return;
    }
    const std::uint32_t flags = X509_get_extension_flags(signer);
    // The flag is tested first because OpenSSL reports every usage bit as set when the extension
    // is absent. A certificate without the extension is thus refused, like one whose extension
    // does not name code signing.
    if ((flags & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
      result->chain = ChainVerdict::kUntrustedRoot;
      result->chain_problem = "the signer's certificate is not for code signing";
      return;
    }
    // Speaks of the chain alone: signature_verified may still be false.
    result->chain = ChainVerdict::kTrusted;
  }

  OwnedStore roots_;
};

// Loads PEM roots from one file, or from the regular files directly inside a folder, without
// descending into subfolders.
SystemError LoadRoots(const NativeString& path, X509_STORE* store) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, error)) {
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    if (error) return {ErrorKind::kOther, path + ": " + error.message()};
  } else {
    // A path that does not exist lands here too, since is_directory is false for it; the load
    // below then fails and is reported as kNotFound.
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
  // Catches a folder whose files were all passed over, which the loop does not report. With an
  // empty store every chain would be judged untrusted.
  if (objects == nullptr || sk_X509_OBJECT_num(objects) == 0) {
    return {ErrorKind::kOther, path + ": no PEM certificate in it"};
  }
  return {};
}

}  // namespace

// Empty roots leave the store null, which gives kNotChecked rather than an untrusted verdict.
// *verifier is set only on success; when loading fails, store frees what was loaded.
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
