/*
 * Finds the signing time in a signer's unsigned attributes and gathers the nested signatures
 * stored beside it. Each timestamp, an older countersignature or an RFC 3161 token, passes the
 * same tests in turn: it decodes, it covers this signer's signature value, its own signature
 * verifies, and its signer leads to a trusted root at the time it states. The first to pass gives
 * the time. A failure is returned as a TimestampReading with a problem text, which the attribute
 * loop keeps in case no other timestamp holds.
 */
#include "platform/posix/openssl_timestamps.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <string>

#include "platform/posix/openssl_values.h"

namespace veridune::openssl {
namespace {

constexpr const char* kCountersignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";

class TimestampReader {
 public:
  explicit TimestampReader(X509_STORE* roots) : roots_(roots) {}

  // Timestamps and nested signatures. The first timestamp that holds gives the time.
  TimestampReading ReadUnsignedAttributes(PKCS7_SIGNED* signed_data, PKCS7_SIGNER_INFO* signer_info,
                                          std::vector<std::vector<std::uint8_t>>* nested) const {
    // found stays at kNone until a timestamp holds; problem keeps the first failure only.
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
        // A value that is not a SEQUENCE is passed over and does not count as a problem.
        if (!SequenceBytes(X509_ATTRIBUTE_get0_type(attribute, k), &der, &n)) continue;
        if (oid == kNestedSignatureOid) {
          // The bytes are copied into nested; once it holds kMaxSignatures entries, further ones
          // are dropped.
          if (nested->size() < kMaxSignatures) nested->emplace_back(der, der + n);
          continue;
        }
        // Comes after the nested-signature branch, so that signatures stored behind a good
        // timestamp are still gathered.
        if (found.source != TimeSource::kNone) continue;
        TimestampReading timestamp;
        if (oid == kCountersignatureOid) {
          timestamp = ReadCountersignature(der, n, signed_data, signer_info);
        } else if (oid == kRfc3161Oid) {
          timestamp = ReadRfc3161(der, n, signer_info);
        } else {
          continue;
        }
        // An empty problem is the only sign of success here, so every failing path of the two
        // readers must return a text.
        if (timestamp.problem.empty()) {
          found = timestamp;
        } else if (problem.empty()) {
          problem = timestamp.problem;
        }
      }
    }
    // A failed timestamp is not mentioned when another one held.
    if (found.source == TimeSource::kNone) found.problem = problem;
    return found;
  }

  // A countersignature is a bare signer info without certificates of its own, so its signer is
  // looked up in signed_data, the message it countersigns.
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
    // Both attributes are taken from the signed ones, so the signature check further down covers
    // the digest and the time.
    if (!algorithm || digest == nullptr || digest->type != V_ASN1_OCTET_STRING || time == nullptr) {
      return TimestampReading::Problem("the countersignature lacks its digest or time");
    }
    const ASN1_OCTET_STRING* signature = signer_info->enc_digest;
    // Ties the countersignature to this signer: its digest attribute must be the hash of the
    // signature value in enc_digest, not of the image or the signed content.
    if (!Equal(DigestOf(*algorithm, ASN1_STRING_get0_data(signature),
                        static_cast<std::size_t>(ASN1_STRING_length(signature))),
               digest->value.octet_string)) {
      return TimestampReading::Problem("the countersignature is not over this signature");
    }
    // The countersigner signed the DER of its authenticated attributes as a SET.
    unsigned char* attributes = nullptr;
    // In the message the attributes carry an implicit context tag, but the signature is over them
    // tagged as a SET. PKCS7_ATTR_VERIFY writes that tag and keeps the order received; sorting
    // them again could change the signed bytes.
    const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(counter->auth_attr), &attributes,
                                     ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    if (length <= 0) return TimestampReading::Problem("the countersignature cannot be decoded");
    // ASN1_item_i2d allocated the buffer, as attributes was null; owned frees it on every return
    // below.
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
    // Both time types are ASN1_STRING structures behind the same union, so utctime serves for
    // either, and the string's own type tells the formats apart.
    const ASN1_TIME* signing_time =
        time->type == V_ASN1_UTCTIME || time->type == V_ASN1_GENERALIZEDTIME ? time->value.utctime
                                                                             : nullptr;
    const auto seconds = Seconds(signing_time);
    if (!seconds) return TimestampReading::Problem("the countersignature's time cannot be read");
    // Checked at the stated time rather than the present, so a timestamping certificate that has
    // expired since does not undo the timestamp.
    if (!TimestampSignerTrusted(countersigner, signed_data->cert, *seconds)) {
      return TimestampReading::Problem(
          "the countersigner does not lead to a trusted root for timestamping");
    }
    timestamp.source = TimeSource::kCountersignature;
    timestamp.time = *seconds;
    return timestamp;
  }

  // The token is a complete SignedData message with a TSTInfo as its content. Its signer's chain
  // is therefore built with the token's own certificates, not with those of the message around it.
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
    // The imprint must be the hash of this signer's signature value, in the algorithm the token
    // names; a token made for another signature stops here.
    if (!algorithm || !Equal(DigestOf(*algorithm, ASN1_STRING_get0_data(signature),
                                      static_cast<std::size_t>(ASN1_STRING_length(signature))),
                             TS_MSG_IMPRINT_get_msg(imprint))) {
      return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
    }
    // No separate content is passed because the token carries its own. The flags leave the
    // certificate chain to TimestampSignerTrusted.
    const bool verified = PKCS7_verify(token.get(), nullptr, nullptr, nullptr, nullptr,
                                       PKCS7_NOVERIFY | PKCS7_NOCHAIN | PKCS7_BINARY) == 1;
    ERR_clear_error();
    if (!verified)
      return TimestampReading::Problem("the RFC 3161 timestamp's own signature does not verify");
    const auto seconds = Seconds(TS_TST_INFO_get_time(info.get()));
    if (!seconds) return TimestampReading::Problem("the RFC 3161 timestamp's time cannot be read");
    STACK_OF(X509)* signers = PKCS7_get0_signers(token.get(), nullptr, 0);
    // Several signers, or none, leave authority null and the token untrusted.
    X509* authority =
        signers != nullptr && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    const bool trusted =
        authority != nullptr && TimestampSignerTrusted(authority, token->d.sign->cert, *seconds);
    // Frees the list only: the certificates in it belong to token, so authority must not be freed.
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
    if (!context || X509_STORE_CTX_init(context.get(), roots_, certificate, untrusted) != 1) {
      return false;
    }
    // Makes X509_verify_cert also require that the certificate is fit for timestamping, so a chain
    // to a trusted root is not enough by itself.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(context.get()), static_cast<time_t>(at));
    return X509_verify_cert(context.get()) == 1;
  }

 private:
  // Borrowed from the caller, who must keep it alive during the call; may be null.
  X509_STORE* roots_;
};

}  // namespace

TimestampReading ReadTimestamps(const X509_STORE* roots, PKCS7_SIGNED* signed_data,
                                PKCS7_SIGNER_INFO* signer_info,
                                std::vector<std::vector<std::uint8_t>>* nested) {
  // The cast is needed because X509_STORE_CTX_init takes the store as non-const.
  return TimestampReader(const_cast<X509_STORE*>(roots))
      .ReadUnsignedAttributes(signed_data, signer_info, nested);
}

}  // namespace veridune::openssl
