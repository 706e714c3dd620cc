// Decoding and checking an Authenticode signature with the system's own cryptography:
// libcrypto on Linux, Crypt32 on Windows. Only what needs the cryptography is here; the image's
// digest is the core's (image/signature_check.h), and so is the status made of these facts.
//
// Everything decoded is hostile: a blob that is not what it should be gives a result that says
// so (malformed), never an exception or a crash, and nested signatures are followed at most
// kMaxNesting deep and kMaxSignatures in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

inline constexpr int kMaxNesting = 2;              // a nested signature's own nested ones: no more
inline constexpr std::size_t kMaxSignatures = 16;  // of one blob, nested ones included

struct CertificateFacts {
  // Whole names, most specific first, as RFC 4514 writes them ("CN=Name, O=Firm, C=DE").
  std::string subject;
  std::string issuer;
  std::string subject_cn;  // the common names; empty where the name has none
  std::string issuer_cn;
  std::string serial;           // upper-case hexadecimal, no leading zero bytes
  std::string thumbprint;       // SHA-256 of the certificate's DER, lower-case hexadecimal
  std::int64_t not_before = 0;  // seconds since 1970-01-01 UTC
  std::int64_t not_after = 0;
};

enum class TimeSource {
  kNone,
  kCountersignature,  // an Authenticode countersignature (1.2.840.113549.1.9.6)
  kRfc3161,           // an RFC 3161 time-stamp token (1.3.6.1.4.1.311.3.3.1)
};

// "none", "countersignature", "rfc3161".
const char* TimeSourceName(TimeSource source);

enum class ChainVerdict {
  kNotChecked,     // no roots to check against (Linux without any given)
  kTrusted,        // leads to a root for code signing, valid at the time checked
  kUntrustedRoot,  // no chain to a given root, or not one for code signing: problem says why
  kExpired,        // the chain leads to a root but a certificate was not valid at the time
};

struct DecodedSignature {
  int nesting = 0;  // 0: the blob's own signature; 1: nested in it; 2: nested in that
  // Could not be decoded as an Authenticode signature: reason says what; the rest holds what
  // was known before.
  bool malformed = false;
  std::string reason;
  // The digest the signer signed (SpcIndirectDataContent) and its algorithm.
  std::optional<DigestAlgorithm> algorithm;
  std::vector<std::uint8_t> signed_digest;
  // The signer's signature over its authenticated attributes, the content's messageDigest
  // among them, holds.
  bool signature_verified = false;
  std::string signature_problem;
  std::optional<CertificateFacts> signer;
  // The signing time: from a timestamp whose own signature holds (and, with roots, whose
  // signer leads to them). A timestamp that was there but did not hold: timestamp_problem.
  TimeSource time_source = TimeSource::kNone;
  std::optional<std::int64_t> signing_time;
  std::string timestamp_problem;
  ChainVerdict chain = ChainVerdict::kNotChecked;
  std::string chain_problem;
  std::int64_t checked_at = 0;  // the time the chain was checked at: signing time, else now
};

// Holds the roots, read once. Decode may be called from several threads at once.
class AuthenticodeVerifier {
 public:
  virtual ~AuthenticodeVerifier() = default;
  // Decodes one PKCS#7 SignedData (a WIN_CERTIFICATE's bCertificate) and appends its result
  // and those of the signatures nested in it, in order, each nested one after its parent.
  virtual void Decode(const std::uint8_t* der, std::size_t n,
                      std::vector<DecodedSignature>* signatures) const = 0;
};

// For the implementations: what one timestamp gave.
struct TimestampReading {
  TimeSource source = TimeSource::kNone;  // kNone: no timestamp, or none that held
  std::int64_t time = 0;
  std::string problem;  // a timestamp was there but did not hold
  static TimestampReading Problem(std::string text) {
    TimestampReading reading;
    reading.problem = std::move(text);
    return reading;
  }
};

// For the implementations: records the reading in result, and the time its chain is to be
// checked at: the signing time when a timestamp held, else now.
void RecordSigningTime(const TimestampReading& reading, DecodedSignature* result);

// For the implementations: the Decode of every platform. It reads the blob, then the blobs
// nested in it, each with ReadOne and each after its parent, at most kMaxNesting deep and
// kMaxSignatures in all.
class NestingVerifier : public AuthenticodeVerifier {
 public:
  void Decode(const std::uint8_t* der, std::size_t n,
              std::vector<DecodedSignature>* signatures) const final;

 protected:
  // Reads one blob into its result, and appends the blobs nested in it to nested.
  virtual void ReadOne(const std::uint8_t* der, std::size_t n, DecodedSignature* result,
                       std::vector<std::vector<std::uint8_t>>* nested) const = 0;

 private:
  void DecodeAt(const std::uint8_t* der, std::size_t n, int nesting,
                std::vector<DecodedSignature>* signatures) const;
};

// roots: a PEM file or a folder of PEM files whose certificates are the roots trusted (other
// files in the folder are passed over). Empty: on Linux no roots, so no chain is checked; on
// Windows the system's store, the only roots there (giving any fails). Fails when the roots
// cannot be read or hold no certificate.
SystemError CreateAuthenticodeVerifier(const NativeString& roots,
                                       std::unique_ptr<AuthenticodeVerifier>* verifier);

}  // namespace veridune
