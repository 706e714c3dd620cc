/*
 * Turns libcrypto structures into plain values: text, digest bytes, seconds since 1970 and
 * certificate facts. FactsOf builds on the name, time and digest helpers; the other functions
 * stand alone, and nothing is kept between calls. What cannot be read comes back as an empty
 * string, nothing, null or false. The bytes and certificates handed out by pointer still belong to
 * the structure they were found in.
 */
#include "platform/posix/openssl_values.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

namespace veridune::openssl {

// OPENSSL_free is a macro, so a deleter that needs a function's address takes this instead.
void FreeBytes(unsigned char* bytes) { OPENSSL_free(bytes); }

std::string OidText(const ASN1_OBJECT* object) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, object, 1);
  // OBJ_obj2txt returns the length the whole text needs even when it had to cut it. A result of
  // 128 or more therefore means a truncated identifier, which is dropped rather than returned in
  // part.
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
  // The lengths must match first, because std::equal reads digest.size() bytes from the octets.
  return octets != nullptr &&
         static_cast<std::size_t>(ASN1_STRING_length(octets)) == digest.size() &&
         std::equal(digest.begin(), digest.end(), ASN1_STRING_get0_data(octets));
}

std::optional<std::int64_t> Seconds(const ASN1_TIME* time) {
  std::tm parts{};
  // The null check matters: ASN1_TIME_to_tm takes a null time to mean the current one.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&parts));
}

namespace {

void FreeOpenSslText(char* text) { OPENSSL_free(text); }

std::string NameText(const X509_NAME* name) {
  // The separator is a number within the flags, not a set of bits, so the RFC 2253 one is masked
  // out first: 1 or-ed with 2 would give 3, another separator. Without ESC_MSB, non-ASCII
  // characters stay UTF-8 instead of becoming escapes.
  constexpr unsigned long kFlags =
      (XN_FLAG_RFC2253 & ~XN_FLAG_SEP_MASK & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC;
  OwnedBio bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return "";
  char* data = nullptr;
  // The data belongs to the BIO, so it is copied before the BIO goes.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : "";
}

std::string CommonName(const X509_NAME* name) {
  int index = -1;
  // Each search starts after the last hit, so with several common names the last one is used.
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

}  // namespace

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
  // With a null pointer i2d_X509 allocates the buffer itself, and it has to be freed here.
  unsigned char* der = nullptr;
  const int n = i2d_X509(certificate, &der);
  if (n > 0) {
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(der, FreeBytes);
    facts.thumbprint =
        LowerHex(DigestOf(DigestAlgorithm::kSha256, der, static_cast<std::size_t>(n)));
  }
  // An unreadable time becomes 0, the same value as the start of 1970.
  facts.not_before = Seconds(X509_get0_notBefore(certificate)).value_or(0);
  facts.not_after = Seconds(X509_get0_notAfter(certificate)).value_or(0);
  return facts;
}

bool SequenceBytes(const ASN1_TYPE* value, const std::uint8_t** der, std::size_t* n) {
  // The type is checked before the union is read as a sequence.
  if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) {
    return false;
  }
  *der = ASN1_STRING_get0_data(value->value.sequence);
  *n = static_cast<std::size_t>(ASN1_STRING_length(value->value.sequence));
  return true;
}

X509* FindCertificate(STACK_OF(X509) * certificates, PKCS7_ISSUER_AND_SERIAL* id) {
  if (certificates == nullptr || id == nullptr) return nullptr;
  // No reference is added: the certificate lives as long as the stack does and must not be freed
  // by the caller.
  return X509_find_by_issuer_and_serial(certificates, id->issuer, id->serial);
}

}  // namespace veridune::openssl
