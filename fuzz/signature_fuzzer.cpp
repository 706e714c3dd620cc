// The signature check on any certificate table: no crash, no read outside the file, and
// results that agree with one another. The table's signatures are decoded with libcrypto, so
// what is fuzzed is our walk of the table, our use of OpenSSL's decoders and checks on hostile
// DER, and the judging.
//
// Input:
//   byte 0    bit 0: the image follows a 512-byte stub; bit 1: roots are given (the seeds'
//             root, so that their chains hold); bit 2: header fields follow
//   with bit 2: 2 bytes SizeOfOptionalHeader, 4 bytes SizeOfHeaders, 4 bytes the table's
//             address in its directory entry (the table's bytes stay where they are)
//   the rest  the certificate table, placed after the image's headers and section
//
// Seeds: real signatures made by osslsigncode with the test authority of
// tests/image/make_signed_fixtures.sh (signature_seeds/: SHA-256; SHA-1 with a nested SHA-256;
// an expired signer with an RFC 3161 timestamp; the authority's root), each as the one entry of
// a table, and crafted tables.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_target.h"
#include "image/signature_check.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

namespace veridune::fuzz {
namespace {

using testing::Bytes;

constexpr std::uint32_t kTableAt = 0x800;
constexpr std::size_t kStub = 0x200;

std::string Seed(const char* name) {
  std::ifstream in(std::string(VERIDUNE_SIGNATURE_SEEDS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Entry(const std::string& blob, std::uint16_t revision = 0x0200) {
  Bytes header(8);
  testing::PutLe(header, 0, 8 + blob.size(), 4);
  testing::PutLe(header, 4, revision, 2);
  testing::PutLe(header, 6, 2, 2);
  std::string entry(header.begin(), header.end());
  entry += blob;
  entry.resize((entry.size() + 7) / 8 * 8, '\0');
  return entry;
}

const AuthenticodeVerifier& Verifier(bool with_roots) {
  static const auto make = [](bool roots) {
    std::unique_ptr<AuthenticodeVerifier> verifier;
    const NativeString path =
        roots ? FromUtf8(std::string(VERIDUNE_SIGNATURE_SEEDS) + "/root.pem") : NativeString();
    Check(CreateAuthenticodeVerifier(path, &verifier).ok(), "the seeds' root cannot be read");
    return verifier;
  };
  static const auto without = make(false);
  static const auto with = make(true);
  return with_roots ? *with : *without;
}

}  // namespace

std::vector<std::string> Seeds() {
  const std::string sha256 = Seed("sha256.p7");
  const std::string nested = Seed("sha1-nested-sha256.p7");
  const std::string stamped = Seed("expired-rfc3161.p7");
  Check(!sha256.empty() && !nested.empty() && !stamped.empty(), "the seed signatures are missing");
  return {
      "\x02" + Entry(sha256),
      "\x00" + Entry(sha256),
      "\x03" + Entry(nested),
      "\x02" + Entry(stamped),
      "\x02" + Entry(sha256) + Entry(sha256.substr(0, 700)),
      "\x02" + Entry(sha256, 0x0100),
      std::string("\x01\x08\x00\x00\x00\x00\x02\x02\x00", 9),
      std::string("\x06\x02\x00\x00\x00\x00\x00\x00\x01\x00\x00", 11) + Entry(sha256),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  const std::size_t stub = (flags & 1) ? kStub : 0;
  const bool roots = (flags & 2) != 0;
  const bool fields = (flags & 4) != 0;
  const std::uint16_t optional_size = fields ? input.U16() : 0;
  const std::uint32_t headers_size = fields ? input.U32() : 0;
  const std::uint32_t address = fields ? input.U32() : kTableAt;

  testing::CraftedPe crafted;
  crafted.sections = {{0x400, 0x400}};
  crafted.certificate_offset = kTableAt;
  crafted.certificate_size = static_cast<std::uint32_t>(input.rest_size());
  static testing::MemoryFileSystem memory;
  const NativeString path = VERIDUNE_NATIVE("signed.exe");
  Bytes& file = memory.files[path].bytes;
  Bytes image = testing::BuildPe(crafted, kTableAt);
  if (fields) {
    constexpr std::uint64_t kOptional = 0x80 + 24;
    testing::PutLe(image, 0x80 + 4 + 16, optional_size, 2);
    testing::PutLe(image, kOptional + 60, headers_size, 4);
    testing::PutLe(image, kOptional + 112 + 32, address, 4);
  }
  file = testing::Concat(testing::Filler(stub), image);
  file.insert(file.end(), input.rest(), input.rest() + input.rest_size());
  memory.reads.clear();

  std::unique_ptr<ReadableFile> open;
  Check(memory.OpenForReading(path, &open).ok(), "cannot open the file in memory");
  std::optional<ImageSignatures> found;
  Check(CheckImageSignatures(*open, file.size(), stub, Verifier(roots), &found).ok(),
        "a read in memory failed");
  for (const testing::ReadRecord& record : memory.reads) {
    Check(record.offset + record.size <= file.size(), "a read past the end of the file");
  }
  const std::uint32_t headers = fields ? headers_size : crafted.headers_size;
  Check(found.has_value() == (input.rest_size() > 0 && address != 0 && address >= headers),
        "a table without a result, or the reverse");
  if (!found) return 0;
  Check(found->table.offset == stub + address, "the table is not where the entry says");
  Check(!found->signatures.empty(), "a table without a result");
  const std::size_t entries = std::min(input.rest_size() / 8, kMaxCertificateEntries) + 1;
  Check(found->signatures.size() <= entries * kMaxSignatures, "more results than can be");
  for (const SignatureResult& result : found->signatures) {
    Check(result.entry < entries, "a result of an entry that cannot be");
    Check(result.nesting >= 0 && result.nesting <= kMaxNesting, "nested deeper than allowed");
    Check(result.reason.empty() == (result.status == SignatureStatus::kValid),
          "a reason for a valid signature, or none for another");
    Check(!roots || result.status != SignatureStatus::kChainNotChecked,
          "the chain not checked with roots given");
    Check(roots || !result.chain_checked, "a chain checked without roots");
    if (result.status == SignatureStatus::kMalformed) continue;
    Check(result.algorithm.has_value() && result.signer.has_value(),
          "a decoded signature without its algorithm or signer");
    const std::size_t hex = 2 * DigestLength(*result.algorithm);
    Check(result.signed_digest.size() == hex && result.image_digest.size() == hex,
          "a digest of the wrong length");
    if (result.status == SignatureStatus::kDigestMismatch) {
      Check(result.signed_digest != result.image_digest, "a mismatch of equal digests");
    } else if (result.status != SignatureStatus::kBadSignature) {
      Check(result.signed_digest == result.image_digest, "a signature passed on unequal digests");
    }
    Check(result.signer->thumbprint.size() == 64, "a thumbprint that is no SHA-256");
  }
  return 0;
}
