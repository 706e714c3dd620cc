// Whether the signatures of one PE image inside a file hold: the image's Authenticode digest
// against the one its signer signed, the signer's signature, who signed and when, and the
// chain to a root. The digest is computed here, over the image's own bytes at its own offset,
// so an image joined after another, or followed by other data, is checked as the program it
// is; decoding and the cryptography are the platform's (platform/authenticode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image_facts.h"
#include "platform/authenticode.h"
#include "platform/digest.h"
#include "platform/file_system.h"

namespace veridune {

// The largest certificate table read. Real ones hold a few KiB to some hundred KiB; a larger
// one is reported as malformed, unread.
inline constexpr std::uint32_t kMaxCertificateTable = 4 << 20;
// The most entries of a table read; Windows reads only the first. A table of many tiny entries
// would otherwise give a result for every 8 bytes.
inline constexpr std::size_t kMaxCertificateEntries = 8;

// One status a signature. When several apply, the first of this list is given, since each later
// check means something only when the earlier ones hold (a digest is the signer's only when the
// signature over it holds; a chain matters only for bytes the signer signed):
//   malformed          the table or the signature cannot be decoded
//   bad signature      the signer's signature over what it signed does not verify
//   digest mismatch    the image's bytes are not those that were signed
//   untrusted root     no chain to a trusted root for code signing
//   expired            a chain, but a certificate of it was not valid at the time checked (the
//                      timestamp's, else now)
//   chain not checked  everything else holds, but no roots were given (Linux without them)
//   valid              everything holds, the chain included
enum class SignatureStatus {
  kMalformed,
  kBadSignature,
  kDigestMismatch,
  kUntrustedRoot,
  kExpired,
  kChainNotChecked,
  kValid,
};

// "malformed", "bad signature", "digest mismatch", "untrusted root", "expired",
// "chain not checked", "valid".
const char* SignatureStatusName(SignatureStatus status);

struct SignatureResult {
  SignatureStatus status = SignatureStatus::kMalformed;
  std::string reason;     // why the status is not valid; empty when it is
  std::size_t entry = 0;  // which entry of the certificate table, from 0
  int nesting = 0;        // 0: the entry's own signature; 1 and 2: nested in the one before
  std::optional<DigestAlgorithm> algorithm;
  std::string signed_digest;  // lower-case hex: what the signer signed
  std::string image_digest;   // lower-case hex: what the image's bytes give
  std::optional<CertificateFacts> signer;
  TimeSource time_source = TimeSource::kNone;
  std::optional<std::int64_t> signing_time;  // seconds since 1970 UTC, from a timestamp that holds
  std::string timestamp_problem;             // a timestamp was there but did not hold
  bool chain_checked = false;
  std::int64_t checked_at = 0;  // when chain_checked: the time the chain was checked at
};

struct ImageSignatures {
  // Where the table is, as the image's facts read it. The signature covers the image from
  // table.covered_begin to table.covered_end, less the checksum, the table's directory entry
  // and the table itself.
  CertificateTable table;
  std::vector<SignatureResult> signatures;  // never empty
};

// The signatures of a PE image, from its certificate table as its facts read it (ReadImageFacts
// over the same file). Leaves *signatures empty when the facts have no table. A table that
// cannot be read as one (its fault, or what it holds) is a result (malformed), not an error;
// only a failed read is an error.
SystemError CheckImageSignatures(ReadableFile& file, const ImageFacts& image,
                                 const AuthenticodeVerifier& verifier,
                                 std::optional<ImageSignatures>* signatures);

// The same for the image at image_start of a file of file_length bytes, for a caller without
// its facts at hand: they are read first (ReadImageFacts, that image alone).
SystemError CheckImageSignatures(ReadableFile& file, std::uint64_t file_length,
                                 std::uint64_t image_start, const AuthenticodeVerifier& verifier,
                                 std::optional<ImageSignatures>* signatures);

// The Authenticode digests of a signed image, one pass for all the algorithms: its bytes from
// its start to its certificate table, less the checksum and the table's directory entry. Bytes
// after the table are not the image's and are not hashed.
SystemError ImageDigests(ReadableFile& file, const CertificateTable& table,
                         const std::vector<DigestAlgorithm>& algorithms,
                         std::vector<std::vector<std::uint8_t>>* digests);

}  // namespace veridune
