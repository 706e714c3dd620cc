// What the Windows verifier reads from Crypt32's structures, shared by its steps: digest
// algorithms, times, certificates and attribute values.
#pragma once

#include "platform/win32/crypt32_message.h"

#include <optional>

#include "platform/authenticode.h"

namespace veridune::crypt32 {

// The digest algorithm an identifier names, of those an Authenticode signature may name.
std::optional<DigestAlgorithm> AlgorithmOf(const char* oid);
Bytes DigestOf(DigestAlgorithm algorithm, const std::uint8_t* data, std::size_t n);
// Seconds since 1970 UTC, and back.
std::int64_t Seconds(const FILETIME& time);
FILETIME FileTime(std::int64_t seconds);
CertificateFacts FactsOf(const Crypt32& c, PCCERT_CONTEXT certificate);
// The attribute values of an attribute set with the given type.
std::vector<const CRYPT_ATTR_BLOB*> Values(const CRYPT_ATTRIBUTES* attributes, const char* oid);

}  // namespace veridune::crypt32
