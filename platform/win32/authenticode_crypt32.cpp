/*
 * Reads one Authenticode signature through Crypt32 and judges its signer. ReadOne opens the PKCS
 * #7 message, takes the signed image digest from it, verifies the signature, has ReadTimestamps
 * look for a timestamp and nested signatures, and lastly checks the certificate chain. A message
 * that cannot be read this far is marked malformed and left at once, while a signature that does
 * not verify is only recorded and reading goes on. The signing time has to be recorded before
 * CheckChain, which judges the chain at result->checked_at. The image itself is not hashed here;
 * its signed digest is left in the result.
 */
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
#include "platform/win32/crypt32_message.h"
#include "platform/win32/crypt32_timestamps.h"
#include "platform/win32/crypt32_values.h"

namespace veridune {
namespace {

using namespace crypt32;

constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kMessageDigestOid = "1.2.840.113549.1.9.4";
constexpr const char* kCodeSigningOid = "1.3.6.1.5.5.7.3.3";

// Has no fields: everything a reading needs lives in locals of ReadOne or in the result.
class Crypt32Verifier : public NestingVerifier {
 private:
  void ReadOne(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
               std::vector<Bytes>* nested) const override {
    // Returns void, so that "return malformed(...)" records the reason and leaves ReadOne in one
    // statement.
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
    // The first call, without a buffer, only asks for the size; the second fills the buffer. The
    // decoded structure holds pointers into that same buffer, so indirect must outlive data.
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
    // For example, SHA-256 must come with 32 bytes.
    if (result->signed_digest.size() != DigestLength(*result->algorithm)) {
      return malformed("the image digest has the wrong length for its algorithm");
    }
    // Exactly one, because the signer's parameters are read at index 0 only.
    if (message.SignerCount() != 1) return malformed("the message has no signer or more than one");
    const PCCERT_CONTEXT signer = message.Signer();
    if (signer == nullptr) return malformed("the signer's certificate is not in the message");
    result->signer = FactsOf(c, signer);

    // Both halves are needed. In PKCS #7 a signature with authenticated attributes covers those
    // attributes, not the content; only their messageDigest ties the content to the signature.
    result->signature_verified =
        message.VerifySignature(signer) && MessageDigestHolds(c, message, content);
    if (!result->signature_verified) {
      result->signature_problem = "the signer's signature over the signed content does not verify";
    }
    const TimestampReading timestamp = ReadTimestamps(c, message, nested);
    RecordSigningTime(timestamp, result);
    CheckChain(c, signer, message.store(), result);
    // No return may be added between obtaining the signer and this line without freeing the
    // context there too.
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
        !crypt32::Decode(c, X509_SEQUENCE_OF_ANY, content.data(),
                         static_cast<DWORD>(content.size()), &elements)) {
      return false;
    }
    const auto algorithm = AlgorithmOf(info.as<CMSG_SIGNER_INFO>()->HashAlgorithm.pszObjId);
    const auto values = Values(attributes.as<CRYPT_ATTRIBUTES>(), kMessageDigestOid);
    Decoded digest;
    // Exactly one messageDigest value is accepted; with none or several it would be unclear what
    // was signed.
    if (!algorithm || values.size() != 1 ||
        !crypt32::Decode(c, X509_OCTET_STRING, values[0]->pbData, values[0]->cbData, &digest)) {
      return false;
    }
    std::size_t body = 0;
    const CRYPT_SEQUENCE_OF_ANY* sequence = elements.as<CRYPT_SEQUENCE_OF_ANY>();
    // Each element's length includes its own tag and length, so the sum is the body without the
    // outer header. Content of 30 45 and 69 more bytes sums to 69 of 71, and hashing starts at
    // offset 2; with the header 30 82 01 00 it is 256 of 260, offset 4.
    for (DWORD i = 0; i < sequence->cValue; ++i) body += sequence->rgValue[i].cbData;
    // Keeps the unsigned subtraction below from wrapping round.
    if (body > content.size()) return false;
    const Bytes computed = DigestOf(*algorithm, content.data() + (content.size() - body), body);
    const CRYPT_DATA_BLOB* signed_digest = digest.as<CRYPT_DATA_BLOB>();
    return signed_digest->cbData == computed.size() &&
           std::equal(computed.begin(), computed.end(), signed_digest->pbData);
  }

  // The system's chain engine with the Authenticode policy, at the signing time or now.
  static void CheckChain(const Crypt32& c, PCCERT_CONTEXT signer, HCERTSTORE extra,
                         DecodedSignature* result) {
    // The chain is asked for with the code signing usage. The array must stay alive until
    // get_chain returns, since para only points to it.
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
    // A nonzero return says only that the policy could be evaluated; its verdict is in
    // status.dwError, so both are looked at.
    const bool checked =
        c.verify_chain_policy(CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status) != 0;
    // Copied out now, because the chain is gone after the next line.
    const DWORD trust_errors = chain->TrustStatus.dwErrorStatus;
    c.free_chain(chain);
    if (checked && status.dwError == 0) {
      result->chain = ChainVerdict::kTrusted;
      return;
    }
    // Where the policy could not be evaluated, status says nothing useful and a general chaining
    // error stands in.
    const DWORD error = checked ? status.dwError : static_cast<DWORD>(CERT_E_CHAINING);
    // An untrusted root outweighs an expired certificate, and expiry outweighs other errors. With
    // the time bit set, CERT_E_WRONG_USAGE is reported as kExpired, but CERT_E_UNTRUSTEDROOT stays
    // kUntrustedRoot.
    if (error == static_cast<DWORD>(CERT_E_EXPIRED) ||
        (error != static_cast<DWORD>(CERT_E_UNTRUSTEDROOT) &&
         (trust_errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0)) {
      result->chain = ChainVerdict::kExpired;
      result->chain_problem = "a certificate of the chain was not valid at the time checked";
      return;
    }
    // All remaining failures share this verdict; only the text tells them apart.
    result->chain = ChainVerdict::kUntrustedRoot;
    switch (error) {
      case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
        result->chain_problem = "the chain ends in a root that is not trusted";
        break;
      case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        result->chain_problem = "the signer's certificate is not for code signing";
        break;
      default:
        // The code is printed as an unsigned decimal: CERT_E_CHAINING, 0x800B010A, appears as
        // 2148204810.
        result->chain_problem = "no chain to a trusted root (error " + std::to_string(error) + ")";
        break;
    }
  }
};

}  // namespace

SystemError CreateAuthenticodeVerifier(const NativeString& roots,
                                       std::unique_ptr<AuthenticodeVerifier>* verifier) {
  // Given roots are refused rather than ignored, and *verifier is then left untouched.
  if (!roots.empty()) {
    return {ErrorKind::kOther, "roots cannot be given on Windows: the system's store is used"};
  }
  *verifier = std::make_unique<Crypt32Verifier>();
  return {};
}

}  // namespace veridune
