// What the OpenSSL verifier reads from libcrypto's structures, shared by its steps: owners of
// libcrypto's objects, object identifiers, digest algorithms, times and certificates.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/authenticode.h"

namespace veridune::openssl {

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
using OwnedSignerInfo = Owned<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>;
using OwnedTstInfo = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using OwnedDigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using OwnedBignum = Owned<BIGNUM, BN_free>;

void FreeBytes(unsigned char* bytes);

// The dotted form of an object identifier; empty where it does not fit.
std::string OidText(const ASN1_OBJECT* object);
// The digest algorithm an identifier names, of those an Authenticode signature may name.
std::optional<DigestAlgorithm> AlgorithmOf(const ASN1_OBJECT* object);
std::vector<std::uint8_t> DigestOf(DigestAlgorithm algorithm, const std::uint8_t* data,
                                   std::size_t n);
bool Equal(const std::vector<std::uint8_t>& digest, const ASN1_OCTET_STRING* octets);
// Seconds since 1970 UTC; nothing where the time cannot be read.
std::optional<std::int64_t> Seconds(const ASN1_TIME* time);
CertificateFacts FactsOf(X509* certificate);
// The DER of an attribute value that is a SEQUENCE (a SignerInfo, a ContentInfo).
bool SequenceBytes(const ASN1_TYPE* value, const std::uint8_t** der, std::size_t* n);
// The certificate of the message with the issuer and serial given; null where there is none.
X509* FindCertificate(STACK_OF(X509) * certificates, PKCS7_ISSUER_AND_SERIAL* id);

}  // namespace veridune::openssl
