/*
 * Judges the Authenticode signatures of one PE image from its certificate table. The table is read
 * whole and split into entries, the verifier decodes each, the image is hashed in one pass with
 * every algorithm the signatures name, and each signature is then judged against its digest. What
 * is wrong with the table or a signature becomes a result with a reason, while a failed or short
 * read is returned as an error and gives no results.
 */
#include "image/signature_check.h"

#include <algorithm>
#include <memory>

#include "detect/little_endian.h"
#include "platform/read_buffer.h"

namespace veridune {
namespace {

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the certificate; each entry
// starts 8-byte aligned.
constexpr std::size_t kEntryHeader = 8;
constexpr std::uint16_t kRevision2 = 0x0200;
constexpr std::uint16_t kPkcsSignedData = 2;
constexpr std::size_t kEntryAlignment = 8;
constexpr std::size_t kDigestBlock = 1 << 20;
// The checksum field and the certificate table's directory entry stay out of the digest, because
// signing an image changes both.
constexpr std::uint64_t kChecksumSize = 4;
constexpr std::uint64_t kDirectoryEntrySize = 8;

// For a read that succeeds but gives fewer bytes than asked; going on would judge the image by a
// digest of only part of it.
SystemError ShortRead() { return {ErrorKind::kOther, "the file ended before its signed bytes"}; }

std::string Either(const std::string& given, const char* otherwise) {
  return given.empty() ? otherwise : given;
}

// Why a table that lies where it does can hold no signature; null when nothing is wrong.
const char* FaultReason(CertificateFault fault) {
  switch (fault) {
    case CertificateFault::kNone:
      return nullptr;
    case CertificateFault::kInsideHeaders:
      return "the certificate table lies inside the image's headers";
    case CertificateFault::kPastEnd:
      return "the certificate table lies past the end of the file";
    case CertificateFault::kUnaligned:
      return "the certificate table is not 8-byte aligned";
    case CertificateFault::kCutShort:
      return "the file ends inside the certificate table";
  }
  return nullptr;
}

// Sets no status, so the result keeps the one SignatureResult starts with; changing that default
// changes every result made here.
SignatureResult Malformed(std::size_t entry, std::string reason) {
  SignatureResult result;
  result.entry = entry;
  result.reason = std::move(reason);
  return result;
}

// The status and its reason from what was decoded and the image's digest.
SignatureResult Judge(std::size_t entry, const DecodedSignature& decoded,
                      const std::vector<std::uint8_t>* image_digest) {
  // What was decoded is copied whatever the verdict. The checks then run in a fixed order and the
  // first to fail names the status: an altered image whose chain has also expired is a digest
  // mismatch, not expired.
  SignatureResult result;
  result.entry = entry;
  result.nesting = decoded.nesting;
  result.algorithm = decoded.algorithm;
  result.signed_digest = LowerHex(decoded.signed_digest);
  if (image_digest != nullptr) result.image_digest = LowerHex(*image_digest);
  result.signer = decoded.signer;
  result.time_source = decoded.time_source;
  result.signing_time = decoded.signing_time;
  result.timestamp_problem = decoded.timestamp_problem;
  result.chain_checked = decoded.chain != ChainVerdict::kNotChecked;
  result.checked_at = decoded.checked_at;
  if (decoded.malformed) {
    result.status = SignatureStatus::kMalformed;
    result.reason = Either(decoded.reason, "the signature cannot be decoded");
  } else if (!decoded.signature_verified) {
    result.status = SignatureStatus::kBadSignature;
    result.reason = Either(decoded.signature_problem, "the signer's signature does not verify");
  } else if (image_digest == nullptr || *image_digest != decoded.signed_digest) {
    // A null digest ends here too: the signature named no algorithm, so there is nothing to
    // compare with.
    result.status = SignatureStatus::kDigestMismatch;
    result.reason = "the image's bytes are not those that were signed";
  } else {
    // The chain counts only once the signature verifies and the digests agree.
    switch (decoded.chain) {
      case ChainVerdict::kUntrustedRoot:
        result.status = SignatureStatus::kUntrustedRoot;
        result.reason = Either(decoded.chain_problem, "no chain to a trusted root");
        break;
      case ChainVerdict::kExpired:
        result.status = SignatureStatus::kExpired;
        result.reason = Either(decoded.chain_problem, "a certificate of the chain had expired");
        break;
      case ChainVerdict::kNotChecked:
        result.status = SignatureStatus::kChainNotChecked;
        result.reason = "no trusted roots were given";
        break;
      case ChainVerdict::kTrusted:
        // The only way to kValid, and the one status given without a reason.
        result.status = SignatureStatus::kValid;
        break;
    }
  }
  return result;
}

// The decoded signatures of every entry of the table, with the entry each came from, or the
// malformed results of the entries that are not signatures.
struct Entry {
  // The position in the table, shared by all the signatures decoded from one entry.
  std::size_t index = 0;
  DecodedSignature decoded;
};

// Walks the table entry by entry. A length that cannot be trusted to lead to the next entry ends
// the walk with one malformed result; an entry merely of another kind is noted and stepped over.
// What was found before either stays.
void ReadTable(const std::vector<std::uint8_t>& table, const AuthenticodeVerifier& verifier,
               std::vector<Entry>* entries, std::vector<SignatureResult>* malformed) {
  std::size_t at = 0;
  for (std::size_t index = 0; at < table.size(); ++index) {
    if (index == kMaxCertificateEntries) {
      malformed->push_back(Malformed(index, "the certificate table has more than 8 entries"));
      return;
    }
    const std::size_t left = table.size() - at;
    if (left < kEntryHeader) {
      malformed->push_back(Malformed(index, "the certificate table ends inside an entry"));
      return;
    }
    const std::uint32_t length = LittleEndian32(&table[at]);
    // A zero length is padding only if nothing but zeros follows; otherwise it falls to the next
    // check and is malformed.
    if (length == 0 && std::all_of(table.begin() + static_cast<std::ptrdiff_t>(at), table.end(),
                                   [](std::uint8_t byte) { return byte == 0; })) {
      return;  // padding
    }
    // The length counts its own 8-byte header, so a smaller one would make the subtraction for
    // Decode wrap around.
    if (length < kEntryHeader || length > left) {
      malformed->push_back(Malformed(index, "a certificate entry's length runs outside the table"));
      return;
    }
    const std::uint16_t revision = LittleEndian16(&table[at + 4]);
    const std::uint16_t type = LittleEndian16(&table[at + 6]);
    if (revision != kRevision2 || type != kPkcsSignedData) {
      malformed->push_back(
          Malformed(index, "a certificate entry is not a PKCS #7 signature of revision 2.0"));
    } else {
      std::vector<DecodedSignature> decoded;
      verifier.Decode(&table[at + kEntryHeader], length - kEntryHeader, &decoded);
      for (DecodedSignature& signature : decoded) entries->push_back({index, std::move(signature)});
    }
    // Entries start at multiples of 8: a length of 13 moves on by 16. The last entry may lack its
    // padding, so a step that reaches or passes the end finishes the walk without complaint.
    const std::size_t next = (static_cast<std::size_t>(length) + kEntryAlignment - 1) /
                             kEntryAlignment * kEntryAlignment;
    if (next >= left) return;
    at += next;
  }
}

}  // namespace

// A status that no case names gives an empty string.
const char* SignatureStatusName(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::kMalformed:
      return "malformed";
    case SignatureStatus::kBadSignature:
      return "bad signature";
    case SignatureStatus::kDigestMismatch:
      return "digest mismatch";
    case SignatureStatus::kUntrustedRoot:
      return "untrusted root";
    case SignatureStatus::kExpired:
      return "expired";
    case SignatureStatus::kChainNotChecked:
      return "chain not checked";
    case SignatureStatus::kValid:
      return "valid";
  }
  return "";
}

// Hashes the image from covered_begin up to the certificate table, and nothing from the table on.
// The offsets go to ReadAt as they are, so they count from the file's start. Digests come out in
// the order of algorithms, which the caller relies on to pair them; on an error the list stays
// empty.
SystemError ImageDigests(ReadableFile& file, const CertificateTable& table,
                         const std::vector<DigestAlgorithm>& algorithms,
                         std::vector<std::vector<std::uint8_t>>* digests) {
  digests->clear();
  std::vector<std::unique_ptr<Digest>> running;
  for (const DigestAlgorithm algorithm : algorithms) {
    running.push_back(std::make_unique<Digest>(algorithm));
  }
  // With covered_begin 0, the checksum at 216, the directory entry at 296 and the table at 5000,
  // the runs are 0 to 216, 220 to 296 and 304 to 5000. A run whose end is not past its begin is
  // skipped.
  const std::pair<std::uint64_t, std::uint64_t> runs[] = {
      {table.covered_begin, table.checksum_offset},
      {table.checksum_offset + kChecksumSize, table.directory_offset},
      {table.directory_offset + kDirectoryEntrySize, table.offset},
  };
  // At least one byte, even when nothing is covered, and no more than the covered bytes need.
  ReadBuffer block(static_cast<std::size_t>(std::min<std::uint64_t>(
      kDigestBlock, table.offset > table.covered_begin ? table.offset - table.covered_begin : 1)));
  for (const auto& [begin, end] : runs) {
    for (std::uint64_t at = begin; at < end;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
      std::size_t got = 0;
      if (SystemError error = file.ReadAt(at, block.data(), want, &got); error.failed()) {
        return error;
      }
      if (got != want) return ShortRead();
      // Every algorithm takes the same block, so the file is read once however many there are.
      for (const auto& digest : running) digest->Update(block.data(), got);
      at += got;
    }
  }
  for (const auto& digest : running) digests->push_back(digest->Finish());
  return {};
}

// The signatures stay unset when the image has no certificate table or a read fails; otherwise
// they hold at least one result.
SystemError CheckImageSignatures(ReadableFile& file, const ImageFacts& image,
                                 const AuthenticodeVerifier& verifier,
                                 std::optional<ImageSignatures>* signatures) {
  signatures->reset();
  if (!image.certificate_table) return {};
  ImageSignatures found;
  found.table = *image.certificate_table;
  // Comes before the table's offset and size are used for reading.
  if (const char* fault = FaultReason(found.table.fault); fault != nullptr) {
    found.signatures.push_back(Malformed(0, fault));
    *signatures = std::move(found);
    return {};
  }
  // Bounds the allocation below, whose size comes from the file.
  if (found.table.size > kMaxCertificateTable) {
    found.signatures.push_back(Malformed(0, "the certificate table is larger than 4 MiB"));
    *signatures = std::move(found);
    return {};
  }

  std::vector<std::uint8_t> table(static_cast<std::size_t>(found.table.size));
  std::size_t got = 0;
  if (SystemError error = file.ReadAt(found.table.offset, table.data(), table.size(), &got);
      error.failed()) {
    return error;
  }
  if (got != table.size()) return ShortRead();
  std::vector<Entry> entries;
  std::vector<SignatureResult> malformed;
  ReadTable(table, verifier, &entries, &malformed);

  // Each algorithm is listed once, so three signatures that name two algorithms cost two digests,
  // not three.
  std::vector<DigestAlgorithm> algorithms;
  for (const Entry& entry : entries) {
    if (entry.decoded.algorithm && std::find(algorithms.begin(), algorithms.end(),
                                             *entry.decoded.algorithm) == algorithms.end()) {
      algorithms.push_back(*entry.decoded.algorithm);
    }
  }
  std::vector<std::vector<std::uint8_t>> digests;
  if (!algorithms.empty()) {
    if (SystemError error = ImageDigests(file, found.table, algorithms, &digests); error.failed()) {
      return error;
    }
  }
  for (const Entry& entry : entries) {
    // Stays null for a signature without an algorithm, which Judge allows for.
    const std::vector<std::uint8_t>* digest = nullptr;
    for (std::size_t k = 0; k < algorithms.size(); ++k) {
      if (entry.decoded.algorithm == algorithms[k]) digest = &digests[k];
    }
    found.signatures.push_back(Judge(entry.index, entry.decoded, digest));
  }
  found.signatures.insert(found.signatures.end(), malformed.begin(), malformed.end());
  // The malformed results were appended last: entries 0 and 2 decoded and 1 malformed stand as 0,
  // 2, 1 and become 0, 1, 2. A stable sort keeps the signatures of one entry in the order they
  // were decoded.
  std::stable_sort(
      found.signatures.begin(), found.signatures.end(),
      [](const SignatureResult& a, const SignatureResult& b) { return a.entry < b.entry; });
  // Reached when the table is empty or all padding, or when decoding gave no signature.
  if (found.signatures.empty()) {
    found.signatures.push_back(Malformed(0, "the certificate table holds no entry"));
  }
  *signatures = std::move(found);
  return {};
}

// For a caller with only the image's place in the file: reads the facts of that one header, then
// checks as above.
SystemError CheckImageSignatures(ReadableFile& file, std::uint64_t file_length,
                                 std::uint64_t image_start, const AuthenticodeVerifier& verifier,
                                 std::optional<ImageSignatures>* signatures) {
  signatures->reset();
  std::vector<ImageFacts> facts;
  if (SystemError error = ReadImageFacts(file, file_length, {image_start}, &facts);
      error.failed()) {
    return error;
  }
  // No facts for that header is no error; the signatures just stay unset.
  return facts.empty() ? SystemError{} : CheckImageSignatures(file, facts[0], verifier, signatures);
}

}  // namespace veridune
