/*
 * Finds when a signature was timestamped, from the unsigned attributes of the message's first
 * signer. ReadTimestamps sets nested signatures aside for the caller, then tries each RFC 3161
 * token and after them each countersignature, and returns the first that passes its checks. Both
 * readers tie the timestamp to the outer signature before they take its time: one compares a
 * digest of the signature value, the other has crypt32 verify against the encoded signer. A
 * failure comes back as a problem text, not as an exception of its own.
 */
#include "platform/win32/crypt32_timestamps.h"

#include "platform/win32/crypt32_values.h"

namespace veridune::crypt32 {
namespace {

// Compared as text with the identifiers crypt32 gives. The first three name unsigned attributes,
// kTstInfoOid the content type of a token, and kSigningTimeOid an attribute that the countersigner
// signed.
constexpr const char* kCountersignatureOid = "1.2.840.113549.1.9.6";
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kTstInfoOid = "1.2.840.113549.1.9.16.1.4";
constexpr const char* kSigningTimeOid = "1.2.840.113549.1.9.5";
constexpr BYTE kOctetStringTag = 0x04;

// value is a bare PKCS #7 SignerInfo without certificates, so the countersigner's certificate has
// to come from the outer message's store.
TimestampReading ReadCountersignature(const Crypt32& c, const Message& message,
                                      const CRYPT_ATTR_BLOB& value) {
  Bytes encoded_signer;
  if (!message.Param(CMSG_ENCODED_SIGNER, 0, &encoded_signer)) {
    return TimestampReading::Problem("the signer cannot be encoded to check its countersignature");
  }
  Decoded info;
  if (!Decode(c, PKCS7_SIGNER_INFO, value.pbData, value.cbData, &info)) {
    return TimestampReading::Problem("the countersignature cannot be decoded");
  }
  const CMSG_SIGNER_INFO* counter = info.as<CMSG_SIGNER_INFO>();
  // The lookup goes by issuer and serial number alone; the other fields can stay zero.
  CERT_INFO id{};
  id.Issuer = counter->Issuer;
  id.SerialNumber = counter->SerialNumber;
  const PCCERT_CONTEXT countersigner = c.find_subject(message.store(), kEncoding, &id);
  if (countersigner == nullptr) {
    return TimestampReading::Problem("the countersigner's certificate is not in the message");
  }
  // Where the export is missing this is false, so the countersignature is refused rather than
  // taken unverified.
  const bool verified =
      c.verify_countersignature != nullptr &&
      c.verify_countersignature(0, kEncoding, const_cast<BYTE*>(encoded_signer.data()),
                                static_cast<DWORD>(encoded_signer.size()), value.pbData,
                                value.cbData, CMSG_VERIFY_SIGNER_CERT,
                                const_cast<CERT_CONTEXT*>(countersigner), 0, nullptr);
  // Freed before the result is looked at, so that both outcomes release it.
  c.free_certificate(countersigner);
  if (!verified)
    return TimestampReading::Problem("the countersignature's own signature does not verify");
  // Read from the signed attributes, which the signature just verified covers. Exactly one value
  // is accepted: with none there is no time, and with two it would be unclear which one counts.
  const auto times = Values(&counter->AuthAttrs, kSigningTimeOid);
  Decoded time;
  if (times.size() != 1 || !Decode(c, PKCS_UTC_TIME, times[0]->pbData, times[0]->cbData, &time)) {
    return TimestampReading::Problem("the countersignature's time cannot be read");
  }
  TimestampReading timestamp;
  timestamp.source = TimeSource::kCountersignature;
  timestamp.time = Seconds(*time.as<FILETIME>());
  return timestamp;
}

// value is a whole signed message of its own, opened with its own store. encrypted_digest is the
// outer signer's signature value, which the token must have stamped.
TimestampReading ReadRfc3161(const Crypt32& c, const CRYPT_ATTR_BLOB& value,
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
  // A bare TSTInfo is a SEQUENCE and starts with 0x30, so it is not mistaken for a wrapped one. If
  // the unwrapping fails, content stays as it was and is decoded below.
  if (content[0] == kOctetStringTag && Decode(c, X509_OCTET_STRING, content.data(),
                                              static_cast<DWORD>(content.size()), &unwrapped)) {
    const CRYPT_DATA_BLOB* octets = unwrapped.as<CRYPT_DATA_BLOB>();
    // The octets lie in unwrapped, not in content, so content can be overwritten from them.
    content.assign(octets->pbData, octets->pbData + octets->cbData);
  }
  Decoded info;
  if (!Decode(c, TIMESTAMP_INFO, content.data(), static_cast<DWORD>(content.size()), &info)) {
    return TimestampReading::Problem("the RFC 3161 timestamp's TSTInfo cannot be decoded");
  }
  const CRYPT_TIMESTAMP_INFO* tst = info.as<CRYPT_TIMESTAMP_INFO>();
  // Without a known algorithm the imprint cannot be computed again, so the token cannot be tied to
  // this signature.
  const auto algorithm = AlgorithmOf(tst->HashAlgorithm.pszObjId);
  if (!algorithm)
    return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
  // The token's hash must equal a fresh digest of the signature value. Sizes are compared first,
  // so std::equal cannot run past the token's blob: a 20-byte hash against a 32-byte SHA-256
  // digest fails before a byte is read.
  const Bytes imprint = DigestOf(*algorithm, encrypted_digest.data(), encrypted_digest.size());
  if (tst->HashedMessage.cbData != imprint.size() ||
      !std::equal(imprint.begin(), imprint.end(), tst->HashedMessage.pbData)) {
    return TimestampReading::Problem("the RFC 3161 timestamp is not over this signature");
  }
  // Signer looks at index 0, so a token with several signers, or none, is refused instead of being
  // judged by one of them.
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

}  // namespace

TimestampReading ReadTimestamps(const Crypt32& c, const Message& message,
                                std::vector<Bytes>* nested) {
  Decoded attributes;
  // No unsigned attributes means no timestamp, which is not reported as a problem.
  if (!message.Param(CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0, &attributes)) return {};
  const CRYPT_ATTRIBUTES* unsigned_attributes = attributes.as<CRYPT_ATTRIBUTES>();
  for (const CRYPT_ATTR_BLOB* value : Values(unsigned_attributes, kNestedSignatureOid)) {
    // The limit counts what nested already held at the call; blobs beyond it are dropped without
    // an error.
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
  // Keeps the first failure. If a token and then a countersignature both fail, the token's problem
  // is reported; if the countersignature holds, its time is returned and the token's problem is
  // dropped.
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

}  // namespace veridune::crypt32
