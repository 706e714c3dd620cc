// The OpenSSL verifier's timestamp step: the unsigned attributes of a signer, its nested
// signatures and the first of its timestamps (a countersignature or an RFC 3161 token) whose
// own signature holds, with its signer led to the roots where there are some.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <vector>

#include "platform/authenticode.h"

namespace veridune::openssl {

// roots: null where none were given; then a timestamp's signer is not checked.
TimestampReading ReadTimestamps(const X509_STORE* roots, PKCS7_SIGNED* signed_data,
                                PKCS7_SIGNER_INFO* signer_info,
                                std::vector<std::vector<std::uint8_t>>* nested);

}  // namespace veridune::openssl
