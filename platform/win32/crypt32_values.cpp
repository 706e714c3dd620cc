/*
 * Turns crypt32's values into the verifier's own: algorithm identifiers, digests, times, names and
 * certificate facts. FactsOf draws on most of the other helpers to describe one certificate, while
 * Values picks attributes by identifier for the timestamp step. Nothing here frees a certificate
 * or an attribute buffer; they stay the caller's.
 */
#include "platform/win32/crypt32_values.h"

#include "platform/native_string.h"

namespace veridune::crypt32 {

namespace {

constexpr const char* kCommonNameOid = "2.5.4.3";
// The 100 ns ticks between 1601, where FILETIME starts, and 1970.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

}  // namespace

// A null or unlisted identifier gives nullopt, which the caller must treat as a digest it cannot
// compute.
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

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
// Division drops the fraction: 15000000 ticks past 1970 give 1.
std::int64_t Seconds(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return (ticks - kFileTimeOf1970) / 10000000;
}

// The inverse of Seconds, for whole seconds: 1 becomes 116444736010000000 ticks. seconds *
// 10000000 must fit in 64 signed bits, and a time before 1601 would wrap to a huge value.
FILETIME FileTime(std::int64_t seconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * 10000000 + kFileTimeOf1970);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

namespace {

// The length counts the terminating null, so 1 means an empty name: "CN=A" reports 5 and is cut to
// 4. The reverse flag puts the last part of the encoded name first.
std::string NameText(const Crypt32& c, CERT_NAME_BLOB* name) {
  constexpr DWORD kFlags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  const DWORD length = c.name_to_text(X509_ASN_ENCODING, name, kFlags, nullptr, 0);
  if (length <= 1) return "";
  std::wstring text(length, L'\0');
  c.name_to_text(X509_ASN_ENCODING, name, kFlags, text.data(), length);
  text.resize(length - 1);
  return ToUtf8(text);
}

// flags chooses whose name is read: 0 the subject's, CERT_NAME_ISSUER_FLAG the issuer's. The
// length counts the null as in NameText.
std::string CommonName(const Crypt32& c, PCCERT_CONTEXT certificate, DWORD flags) {
  void* oid = const_cast<char*>(kCommonNameOid);
  const DWORD length = c.name_string(certificate, CERT_NAME_ATTR_TYPE, flags, oid, nullptr, 0);
  if (length <= 1) return "";
  std::wstring text(length, L'\0');
  c.name_string(certificate, CERT_NAME_ATTR_TYPE, flags, oid, text.data(), length);
  text.resize(length - 1);
  return ToUtf8(text);
}

}  // namespace

CertificateFacts FactsOf(const Crypt32& c, PCCERT_CONTEXT certificate) {
  CertificateFacts facts;
  CERT_INFO* info = certificate->pCertInfo;
  facts.subject = NameText(c, &info->Subject);
  facts.issuer = NameText(c, &info->Issuer);
  facts.subject_cn = CommonName(c, certificate, 0);
  facts.issuer_cn = CommonName(c, certificate, CERT_NAME_ISSUER_FLAG);
  // Little-endian in the blob; written as OpenSSL writes a serial, without leading zero bytes.
  Bytes serial(info->SerialNumber.pbData, info->SerialNumber.pbData + info->SerialNumber.cbData);
  // The bytes 0F A1 00 become 00 A1 0F, then A1 0F, and are written "A10F". The last byte is kept
  // even if zero, so a zero serial does not turn out empty.
  std::reverse(serial.begin(), serial.end());
  while (serial.size() > 1 && serial.front() == 0) serial.erase(serial.begin());
  // The assignment yields facts.serial itself, so the loop changes the stored text in place.
  for (char& digit : facts.serial = LowerHex(serial)) {
    digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
  }
  // Taken over the whole encoded certificate and left in lower case, unlike the serial.
  facts.thumbprint = LowerHex(
      DigestOf(DigestAlgorithm::kSha256, certificate->pbCertEncoded, certificate->cbCertEncoded));
  facts.not_before = Seconds(info->NotBefore);
  facts.not_after = Seconds(info->NotAfter);
  return facts;
}

// The pointers lead into attributes' buffer and are valid as long as it is. Values of an attribute
// that occurs twice are joined in order; null attributes give an empty list.
std::vector<const CRYPT_ATTR_BLOB*> Values(const CRYPT_ATTRIBUTES* attributes, const char* oid) {
  std::vector<const CRYPT_ATTR_BLOB*> values;
  for (DWORD i = 0; attributes != nullptr && i < attributes->cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = attributes->rgAttr[i];
    if (attribute.pszObjId == nullptr || std::strcmp(attribute.pszObjId, oid) != 0) continue;
    for (DWORD k = 0; k < attribute.cValue; ++k) values.push_back(&attribute.rgValue[k]);
  }
  return values;
}

}  // namespace veridune::crypt32
