// The signature check's own logic on crafted images, with a verifier that decodes nothing and
// says what the test tells it: where the table is, how its entries are walked, which bytes
// the digest leaves out, and which status wins. The cryptography is tested on real signed
// files (signed_fixtures_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "image/signature_check.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scripted_verifier.h"

namespace veridune {
namespace {

using testing::Bytes;
using testing::CraftedPe;
using testing::PutLe;
using testing::ScriptedVerifier;

// File offset of the certificate table. The one section ends here as well (0x400 + 0xC00 =
// 0x1000), so a table appended to the built image starts exactly where its header says.
constexpr std::uint32_t kTable = 0x1000;
// Where the crafted file's PE header starts. The test of the digest's gaps counts its field
// offsets from here.
constexpr std::uint64_t kPe = 0x80;

// A PE32+ whose certificate table at kTable holds the given entries.
Bytes SignedPe(const std::vector<Bytes>& entries, std::size_t extra_table = 0) {
  // The table is laid out first because its final size goes into the header that BuildPe writes
  // before it.
  Bytes table;
  for (const Bytes& entry : entries) {
    table.insert(table.end(), entry.begin(), entry.end());
    // Entries start 8-byte aligned, so each is padded with zeros. A 13-byte blob makes a 21-byte
    // entry, and (21 + 7) / 8 * 8 gives 24. The length inside the entry stays 21.
    table.resize((table.size() + 7) / 8 * 8, 0);
  }
  // Zeros after the last entry that certificate_size still counts, for a table with a tail that
  // holds no entry.
  table.resize(table.size() + extra_table, 0);
  CraftedPe crafted;
  crafted.sections = {{0x400, 0xC00}};
  crafted.certificate_offset = kTable;
  crafted.certificate_size = static_cast<std::uint32_t>(table.size());
  Bytes bytes = testing::BuildPe(crafted, kTable);
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

// A certificate entry: a 4-byte length that counts its own 8-byte header, a 2-byte revision and a
// 2-byte type, then the blob. The defaults are the pair the check accepts; tests pass another
// revision or type to have the entry refused.
Bytes Entry(const Bytes& blob, std::uint16_t revision = 0x0200, std::uint16_t type = 2) {
  Bytes entry(8);
  PutLe(entry, 0, 8 + blob.size(), 4);
  PutLe(entry, 4, revision, 2);
  PutLe(entry, 6, type, 2);
  entry.insert(entry.end(), blob.begin(), blob.end());
  return entry;
}

// The two results are kept apart because they mean different things: a malformed table still
// leaves error ok and fills signatures, while an image without a table leaves error ok and
// signatures empty.
struct Checked {
  SystemError error;
  std::optional<ImageSignatures> signatures;
};

// Runs the check on a file held in memory. The length passed is the whole file's, not the image's,
// and at is where the image starts, so an image behind a stub or before other data goes the same
// way.
Checked Check(const Bytes& file, const AuthenticodeVerifier& verifier, std::uint64_t at = 0) {
  testing::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("f")].bytes = file;
  std::unique_ptr<ReadableFile> open;
  EXPECT_TRUE(memory.OpenForReading(VERIDUNE_NATIVE("f"), &open).ok());
  Checked checked;
  checked.error = CheckImageSignatures(*open, file.size(), at, verifier, &checked.signatures);
  return checked;
}

TEST(SignatureCheckTest, TheDigestLeavesOutTheChecksumTheEntryAndTheTableAndNothingAfter) {
  const Bytes signed_file = SignedPe({Entry(Bytes(40, 0x30))});
  ScriptedVerifier verifier;
  // Only the algorithm matters for the image digest read below. The signed digest stays empty, so
  // no valid status is expected of this answer.
  verifier.answer.resize(1);
  verifier.answer[0].algorithm = DigestAlgorithm::kSha256;
  verifier.answer[0].signature_verified = true;
  const Checked first = Check(signed_file, verifier);
  ASSERT_TRUE(first.error.ok());
  ASSERT_TRUE(first.signatures.has_value());
  const std::string digest = first.signatures->signatures.at(0).image_digest;
  // SHA-256 gives 32 bytes, written as 64 hex digits.
  ASSERT_EQ(digest.size(), 64u);

  // What the digest leaves out may change; the image's bytes may not. Bytes after the table
  // are the next image's.
  const std::uint64_t checksum = kPe + 24 + 64;
  // The certificate table's directory entry: 24 bytes of signature and file header, 112 of PE32+
  // optional header before the directories, then four directories of 8 bytes. That is 0x80 + 24 +
  // 112 + 32 = 0x128. The checksum, at 64 in the optional header, comes to 0xD8.
  const std::uint64_t entry = kPe + 24 + 112 + 32;
  const struct {
    const char* what;
    std::uint64_t at;
    bool same;
  } kChanges[] = {
      {"the checksum", checksum, true},
      {"the checksum's last byte", checksum + 3, true},
      {"the table", kTable + 20, true},
      {"SizeOfHeaders, before the checksum", checksum - 4, false},
      {"the byte after the checksum", checksum + 4, false},
      {"the byte before the entry", entry - 1, false},
      {"the byte after the entry", entry + 8, false},
      {"the last byte before the table", kTable - 1, false},
      {"the first byte", 0x2, false},
  };
  // Each row starts again from the signed file, so one change can't hide another. XOR with a
  // nonzero value is sure to alter the byte, whatever it held.
  for (const auto& change : kChanges) {
    Bytes changed = signed_file;
    changed[change.at] ^= 0x5A;
    const Checked checked = Check(changed, verifier);
    ASSERT_TRUE(checked.signatures.has_value()) << change.what;
    EXPECT_EQ(checked.signatures->signatures.at(0).image_digest == digest, change.same)
        << change.what;
  }
  // The entry's address changes with the table moving, so it is checked apart: data appended
  // after the table, and the same image after a stub.
  const Checked appended = Check(testing::Concat(signed_file, Bytes(300, 'A')), verifier);
  // The entry is 8 + 40 = 48 bytes, so the table ends at 0x1030 and the 300 bytes after it must
  // not reach the digest.
  EXPECT_EQ(appended.signatures->signatures.at(0).image_digest, digest);
  const Checked joined =
      Check(testing::Concat(testing::Image(0x600), signed_file), verifier, 0x600);
  ASSERT_TRUE(joined.signatures.has_value());
  EXPECT_EQ(joined.signatures->signatures.at(0).image_digest, digest);
  // The header still says 0x1000, counted from the image's start, while the result gives the place
  // in the file: 0x600 + 0x1000 = 0x1600.
  EXPECT_EQ(joined.signatures->table.offset, 0x600u + kTable);
}

TEST(SignatureCheckTest, TheFirstFailingCheckGivesTheStatus) {
  const Bytes file = SignedPe({Entry(Bytes(16, 1))});
  ScriptedVerifier probe;
  // The digest of the crafted image isn't known beforehand, so a first check computes it. Its hex
  // text, turned back into bytes, then serves as the signed digest that matches.
  probe.answer.resize(1);
  probe.answer[0].algorithm = DigestAlgorithm::kSha1;
  probe.answer[0].signature_verified = true;
  const Checked probed = Check(file, probe);
  const std::string hex = probed.signatures->signatures.at(0).image_digest;
  std::vector<std::uint8_t> right;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    right.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::vector<std::uint8_t> wrong = right;
  // One flipped bit is enough for a mismatch and keeps the length right, so only the value
  // differs.
  wrong[5] ^= 1;

  // Each of the first three rows leaves later checks failing too, which shows the order: decoding,
  // then the signature, then the digest, then the chain. A row with a single failure couldn't tell
  // which one wins.
  const struct {
    const char* what;
    bool malformed;
    bool verified;
    bool digest_right;
    ChainVerdict chain;
    SignatureStatus status;
  } kCases[] = {
      {"all wrong", true, false, false, ChainVerdict::kExpired, SignatureStatus::kMalformed},
      {"bad signature and digest", false, false, false, ChainVerdict::kUntrustedRoot,
       SignatureStatus::kBadSignature},
      {"digest and root", false, true, false, ChainVerdict::kUntrustedRoot,
       SignatureStatus::kDigestMismatch},
      {"untrusted", false, true, true, ChainVerdict::kUntrustedRoot,
       SignatureStatus::kUntrustedRoot},
      {"expired", false, true, true, ChainVerdict::kExpired, SignatureStatus::kExpired},
      {"no roots", false, true, true, ChainVerdict::kNotChecked, SignatureStatus::kChainNotChecked},
      {"all right", false, true, true, ChainVerdict::kTrusted, SignatureStatus::kValid},
  };
  for (const auto& c : kCases) {
    ScriptedVerifier verifier;
    verifier.answer.resize(1);
    DecodedSignature& decoded = verifier.answer[0];
    decoded.malformed = c.malformed;
    decoded.reason = c.malformed ? "cannot" : "";
    decoded.algorithm = DigestAlgorithm::kSha1;
    decoded.signed_digest = c.digest_right ? right : wrong;
    decoded.signature_verified = c.verified;
    decoded.chain = c.chain;
    const Checked checked = Check(file, verifier);
    ASSERT_TRUE(checked.signatures.has_value()) << c.what;
    const SignatureResult& result = checked.signatures->signatures.at(0);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.reason.empty(), c.status == SignatureStatus::kValid) << c.what;
    // The chain's verdict is reported even when an earlier check gives the status: the first row
    // is malformed, yet its chain counts as checked.
    EXPECT_EQ(result.chain_checked, c.chain != ChainVerdict::kNotChecked) << c.what;
  }
}

TEST(SignatureCheckTest, EveryEntryOfTheTableIsReadAndABrokenOneIsMalformed) {
  const Bytes first(13, 0xA1);  // an odd length: the next entry starts 8-byte aligned
  const Bytes second(24, 0xB2);
  ScriptedVerifier verifier;
  verifier.answer.resize(2);  // a signature and one nested in it, for every blob
  verifier.answer[1].nesting = 1;
  // The 16 zero bytes after the second entry must yield neither a blob nor a malformed result.
  const Checked two = Check(SignedPe({Entry(first), Entry(second)}, 16), verifier);
  ASSERT_TRUE(two.signatures.has_value());
  ASSERT_EQ(verifier.blobs.size(), 2u);
  EXPECT_EQ(verifier.blobs[0], first);
  EXPECT_EQ(verifier.blobs[1], second);
  ASSERT_EQ(two.signatures->signatures.size(), 4u);
  EXPECT_EQ(two.signatures->signatures[1].nesting, 1);
  // Results are one flat list in table order, each signature followed by those nested in it. With
  // two per blob, indexes 0 and 1 belong to entry 0, and 2 and 3 to entry 1.
  EXPECT_EQ(two.signatures->signatures[3].entry, 1u);

  const struct {
    const char* what;
    Bytes table_entry;
  } kBroken[] = {
      {"another certificate type", Entry(first, 0x0200, 1)},
      {"an old revision", Entry(first, 0x0100, 2)},
      {"a length past the table",
       [] {
         Bytes entry = Entry(Bytes(16, 1));
         // Claims 256 bytes where the table holds 24.
         PutLe(entry, 0, 0x100, 4);
         return entry;
       }()},
      {"a length shorter than its header",
       [] {
         Bytes entry = Entry(Bytes(16, 1));
         // A length of 4 can't even hold the 8-byte header, and a walk that trusted it would step
         // into the middle of the entry.
         PutLe(entry, 0, 4, 4);
         return entry;
       }()},
  };
  // Past the most entries read, one result says so.
  ScriptedVerifier many;
  // This verifier has no answers, so the blobs it is given add no results and the single one left
  // is the notice about the limit. Its entry number is the first one not read, counting from zero.
  const Checked crowded =
      Check(SignedPe(std::vector<Bytes>(kMaxCertificateEntries + 5, Entry(first))), many);
  ASSERT_TRUE(crowded.signatures.has_value());
  EXPECT_EQ(many.blobs.size(), kMaxCertificateEntries);
  ASSERT_EQ(crowded.signatures->signatures.size(), 1u);
  EXPECT_EQ(crowded.signatures->signatures[0].entry, kMaxCertificateEntries);
  EXPECT_EQ(crowded.signatures->signatures[0].status, SignatureStatus::kMalformed);

  for (const auto& broken : kBroken) {
    ScriptedVerifier none;
    const Checked checked = Check(SignedPe({broken.table_entry}), none);
    ASSERT_TRUE(checked.signatures.has_value()) << broken.what;
    ASSERT_EQ(checked.signatures->signatures.size(), 1u) << broken.what;
    EXPECT_EQ(checked.signatures->signatures[0].status, SignatureStatus::kMalformed) << broken.what;
    // The entry is refused by its header alone, before its blob reaches the verifier.
    EXPECT_TRUE(none.blobs.empty()) << broken.what;
  }
}

TEST(SignatureCheckTest, AnImageWithoutATableHasNoResultAndABadTableIsMalformed) {
  ScriptedVerifier verifier;
  CraftedPe crafted;
  const Checked unsigned_image = Check(testing::BuildPe(crafted, 0x1000), verifier);
  EXPECT_TRUE(unsigned_image.error.ok());
  EXPECT_FALSE(unsigned_image.signatures.has_value());

  Bytes truncated = SignedPe({Entry(Bytes(40, 1))});
  // The header still promises 48 bytes of table, but only 40 are left in the file.
  truncated.resize(truncated.size() - 8);
  const Checked cut = Check(truncated, verifier);
  ASSERT_TRUE(cut.signatures.has_value());
  EXPECT_EQ(cut.signatures->signatures.at(0).status, SignatureStatus::kMalformed);
  EXPECT_EQ(cut.signatures->signatures.at(0).reason, "the file ends inside the certificate table");

  crafted.certificate_offset = kTable;
  // Eight over the limit keeps the size a multiple of 8, and the file is built long enough to hold
  // it, so only the size can be the cause.
  crafted.certificate_size = kMaxCertificateTable + 8;
  const Checked huge =
      Check(testing::BuildPe(crafted, kTable + kMaxCertificateTable + 8), verifier);
  ASSERT_TRUE(huge.signatures.has_value());
  EXPECT_EQ(huge.signatures->signatures.at(0).status, SignatureStatus::kMalformed);
  // The same verifier served all three checks, so none of them had anything decoded.
  EXPECT_TRUE(verifier.blobs.empty());
}

// The check takes the table as the facts read it: a fault found there is the one result, and
// nothing of the table is decoded.
TEST(SignatureCheckTest, TheFaultTheFactsFoundIsTheOneResult) {
  const Bytes file = SignedPe({Entry(Bytes(40, 1))});
  testing::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("f")].bytes = file;
  std::unique_ptr<ReadableFile> open;
  ASSERT_TRUE(memory.OpenForReading(VERIDUNE_NATIVE("f"), &open).ok());
  std::vector<ImageFacts> facts;
  ASSERT_TRUE(ReadImageFacts(*open, file.size(), {0}, &facts).ok());
  ASSERT_TRUE(facts.at(0).certificate_table.has_value());
  const struct {
    CertificateFault fault;
    const char* reason;
  } kFaults[] = {
      {CertificateFault::kInsideHeaders, "the certificate table lies inside the image's headers"},
      {CertificateFault::kPastEnd, "the certificate table lies past the end of the file"},
      {CertificateFault::kUnaligned, "the certificate table is not 8-byte aligned"},
      {CertificateFault::kCutShort, "the file ends inside the certificate table"},
  };
  for (const auto& f : kFaults) {
    // The file itself is well formed and each round takes a fresh copy of its facts, so the fault
    // set here is the only thing that can give the result.
    ImageFacts image = facts[0];
    image.certificate_table->fault = f.fault;
    ScriptedVerifier verifier;
    std::optional<ImageSignatures> signatures;
    ASSERT_TRUE(CheckImageSignatures(*open, image, verifier, &signatures).ok());
    ASSERT_TRUE(signatures.has_value()) << f.reason;
    ASSERT_EQ(signatures->signatures.size(), 1u) << f.reason;
    EXPECT_EQ(signatures->signatures[0].status, SignatureStatus::kMalformed);
    EXPECT_EQ(signatures->signatures[0].reason, f.reason);
    // The table comes back as the facts had it, fault included, so a report can still say where it
    // lies.
    EXPECT_TRUE(signatures->table == *image.certificate_table);
    EXPECT_TRUE(verifier.blobs.empty()) << f.reason;
  }
  ImageFacts unsigned_image = facts[0];
  unsigned_image.certificate_table.reset();
  ScriptedVerifier verifier;
  std::optional<ImageSignatures> signatures;
  ASSERT_TRUE(CheckImageSignatures(*open, unsigned_image, verifier, &signatures).ok());
  EXPECT_FALSE(signatures.has_value()) << "no table in the facts: nothing to check";
}

}  // namespace
}  // namespace veridune
