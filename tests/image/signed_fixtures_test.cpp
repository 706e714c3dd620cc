// The signature check on files signed at test time by osslsigncode with an authority of our own
// (make_signed_fixtures.sh), each result held against what `osslsigncode verify` says of the
// image carved at its extent: the same digests, the same signer, and (where the chain is
// checked against our roots) valid exactly where it succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/report.h"
#include "cli/run.h"
#include "decode/encoded_images.h"
#include "detect/bytes_file.h"
#include "image/image_facts.h"
#include "image/signature_check.h"
#include "platform/file_system.h"
#include "tests/support/cli_in_process.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"
#include "ui/signature_result.h"
#include "ui/window_paths.h"

namespace veridune {
namespace {

// Linux checks the chain against the fixtures' root; Windows against the system's store, where
// our root is not, so there only what does not depend on the chain is asserted.
#ifdef VERIDUNE_CHAIN_FROM_GIVEN_ROOTS
constexpr bool kChainFromOurRoot = true;
#else
constexpr bool kChainFromOurRoot = false;
#endif

// The folder the fixtures were made in, or an empty string when the variable is not set, on which
// SetUp skips the tests.
std::string Folder() {
  const char* folder = std::getenv("VERIDUNE_SIGNED_FIXTURES");
  return folder != nullptr ? folder : "";
}

NativeString Native(const std::string& path) { return FromUtf8(path); }

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A carriage return is dropped only at the end, where getline leaves it in a file with CRLF line
// ends. Text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  const auto end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// What osslsigncode said of one signature.
struct Theirs {
  std::string algorithm;
  std::string current;     // the digest in the signature
  std::string calculated;  // the digest of the image
  std::string signer_cn;
  std::string serial;
};

// The exit code stays -1 until its line is read, so a verify file that is absent or cut short can
// be told from a failed verification.
struct Verified {
  std::vector<Theirs> signatures;
  int exit_code = -1;
};

// Reads the saved output line by line. Each "Signature Index:" opens a new record that later lines
// fill in, so the signatures keep the tool's order, the outer one first. A field the tool didn't
// print stays empty, which the tests use to skip its comparison.
Verified ReadVerify(const std::string& path) {
  Verified verified;
  std::ifstream in(path);
  std::string line;
  bool in_signer = false;
  // Takes what follows the first colon, so "Serial : 12AB" gives "12AB".
  const auto value = [](const std::string& text) { return Trim(text.substr(text.find(':') + 1)); };
  while (std::getline(in, line)) {
    if (line.rfind("Signature Index:", 0) == 0) {
      verified.signatures.emplace_back();
      in_signer = false;
    } else if (line.rfind("exit code:", 0) == 0) {
      // Tested before the check for an open record, because the output for a file without
      // signatures has an exit code all the same.
      verified.exit_code = std::stoi(value(line));
    } else if (verified.signatures.empty()) {
      continue;
    } else if (Theirs& theirs = verified.signatures.back();
               line.rfind("Message digest algorithm  :", 0) == 0) {
      theirs.algorithm = value(line);
    } else if (line.rfind("Current message digest", 0) == 0) {
      theirs.current = value(line);
    } else if (line.rfind("Calculated message digest", 0) == 0) {
      // Only the first word is the digest; the tool may add a remark after it. Without a space,
      // find gives npos and substr keeps the whole value.
      theirs.calculated = value(line).substr(0, value(line).find(' '));
    } else if (line.rfind("Signer's certificate:", 0) == 0) {
      // Subject and serial lines also appear for other certificates, so they count only after this
      // heading and until the first serial.
      in_signer = true;
    } else if (in_signer && Trim(line).rfind("Subject:", 0) == 0) {
      const auto cn = line.find("/CN=");
      if (cn != std::string::npos) {
        // The name ends at the next slash: "/O=Veridune Test/CN=Veridune Test Signer" gives
        // "Veridune Test Signer". When the name comes last, the count computed from npos is huge
        // and substr stops at the line's end.
        theirs.signer_cn = line.substr(cn + 4, line.find('/', cn + 4) - (cn + 4));
      }
    } else if (in_signer && Trim(line).rfind("Serial :", 0) == 0) {
      theirs.serial = value(line);
      in_signer = false;  // the first certificate listed is the signer's
    }
  }
  return verified;
}

// One image of a fixture: the file that holds it, where it starts there, and how many bytes it
// takes with its table. The offset is above zero when the image lies behind a stub.
struct Fixture {
  std::string file;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Reads one case per line as name, file, offset and size parted by blanks, so none of them may
// contain a blank. A list that can't be opened gives an empty map, which callers must tell from a
// list with cases.
std::map<std::string, Fixture> ReadCases(const char* list = "cases.txt") {
  std::map<std::string, Fixture> cases;
  std::ifstream in(Folder() + "/" + list);
  std::string name;
  Fixture fixture;
  while (in >> name >> fixture.file >> fixture.offset >> fixture.size) cases[name] = fixture;
  return cases;
}

std::optional<ImageSignatures> CheckFixture(const Fixture& fixture,
                                            const AuthenticodeVerifier& verifier) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  const NativeString path = Native(Folder() + "/" + fixture.file);
  EXPECT_TRUE(RealFileSystem().FileLength(path, &length).ok()) << fixture.file;
  EXPECT_TRUE(RealFileSystem().OpenForReading(path, &file).ok()) << fixture.file;
  std::optional<ImageSignatures> signatures;
  // The expectations above don't stop the function, so a file that didn't open must be caught
  // before it is dereferenced. The caller then sees no signatures.
  if (file == nullptr) return signatures;
  // The whole file's length goes with the image's offset, as the check finds the image's end
  // itself; the fixture's size isn't given to it.
  EXPECT_TRUE(CheckImageSignatures(*file, length, fixture.offset, verifier, &signatures).ok());
  return signatures;
}

// The fixture's file opened, with the facts of its image.
void OpenWithFacts(const Fixture& fixture, std::unique_ptr<ReadableFile>* file,
                   std::uint64_t* length, std::vector<ImageFacts>* facts) {
  // A failed ASSERT returns from this helper only, not from the test. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that they don't go on with a null file or empty facts.
  ASSERT_TRUE(
      OpenPlainFile(RealFileSystem(), Native(Folder() + "/" + fixture.file), false, file, length)
          .ok());
  ASSERT_TRUE(ReadImageFacts(**file, *length, {fixture.offset}, facts).ok());
}

// An empty path stands for no roots given. On Linux the chain is then left unchecked; elsewhere
// the system's store decides.
std::unique_ptr<AuthenticodeVerifier> Verifier(bool with_roots) {
  std::unique_ptr<AuthenticodeVerifier> verifier;
  const NativeString roots = with_roots ? Native(Folder() + "/root.pem") : NativeString();
  EXPECT_TRUE(CreateAuthenticodeVerifier(roots, &verifier).ok());
  return verifier;
}

// Each signed file made, with the status of its signature and of those nested in it.
using S = SignatureStatus;
// The position in statuses is also the nesting expected of that result, and the length is the
// number of results expected. A malformed table has just one entry, as nothing nested can be read
// from it.
const struct SignedCase {
  const char* name;
  std::vector<SignatureStatus> statuses;  // the signature, then those nested in it
  TimeSource time_source;
} kCases[] = {
    {"good", {S::kValid}, TimeSource::kNone},
    {"changed-byte", {S::kDigestMismatch}, TimeSource::kNone},
    {"other-root", {S::kUntrustedRoot}, TimeSource::kNone},
    {"expired", {S::kExpired}, TimeSource::kNone},
    {"expired-timestamped", {S::kValid}, TimeSource::kRfc3161},
    {"sha1-nested", {S::kValid, S::kValid}, TimeSource::kNone},
    {"md5", {S::kValid}, TimeSource::kNone},
    {"page-hashes", {S::kValid}, TimeSource::kNone},
    {"joined", {S::kValid}, TimeSource::kNone},
    {"signed-whole", {S::kValid}, TimeSource::kNone},
    {"appended", {S::kValid}, TimeSource::kNone},
    {"copied-table", {S::kDigestMismatch}, TimeSource::kNone},
    {"truncated", {S::kMalformed}, TimeSource::kNone},
    {"cut-before-table", {S::kMalformed}, TimeSource::kNone},
    {"garbage", {S::kMalformed}, TimeSource::kNone},
};

// Skipping in SetUp keeps the test's body from running, so a machine without the tools doesn't
// fail. A body can count on at least one case, but not on a particular one: the table-driven tests
// look each up and pass over those not made.
class SignedFixturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Folder().empty()) GTEST_SKIP() << "VERIDUNE_SIGNED_FIXTURES is not set";
    cases_ = ReadCases();
    if (cases_.empty()) GTEST_SKIP() << "no signed fixtures (osslsigncode or Wine missing)";
  }
  std::map<std::string, Fixture> cases_;
};

// A valid status belongs here too, since it needs a trusted chain. A malformed table, a bad
// signature or a wrong digest is settled before the chain is looked at, so those hold on every
// platform.
bool DependsOnTheChain(SignatureStatus status) {
  return status == SignatureStatus::kValid || status == SignatureStatus::kUntrustedRoot ||
         status == SignatureStatus::kExpired || status == SignatureStatus::kChainNotChecked;
}

TEST_F(SignedFixturesTest, EachCaseHasItsStatusAndAgreesWithOsslsigncode) {
  const auto verifier = Verifier(kChainFromOurRoot);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = cases_.find(c.name);
    if (found == cases_.end()) {
      // A case the script couldn't make is named in the output rather than failed, so a gap in the
      // coverage can be seen.
      std::cout << c.name << ": not made (see skipped.txt)\n";
      continue;
    }
    const auto signatures = CheckFixture(found->second, *verifier);
    ASSERT_TRUE(signatures.has_value());
    if (c.statuses[0] != S::kMalformed) {
      // A signed image's extent takes in its table, so what the table covers must end where the
      // extent does. A malformed table is left out, as it can't vouch for an end.
      EXPECT_EQ(signatures->table.covered_end, found->second.offset + found->second.size);
    }
    const Verified theirs = ReadVerify(Folder() + "/" + c.name + ".verify.txt");
    // Without this, an absent verify file would look like a program in which the tool found no
    // signature.
    ASSERT_NE(theirs.exit_code, -1);
    // Fatal, because the loop below indexes the results by the expected statuses.
    ASSERT_EQ(signatures->signatures.size(), c.statuses.size());
    bool all_valid = true;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      const SignatureResult& ours = signatures->signatures[i];
      std::cout << c.name << " #" << i << ": " << SignatureStatusName(ours.status)
                << (ours.reason.empty() ? "" : " (" + ours.reason + ")")
                << (ours.timestamp_problem.empty() ? "" : "; timestamp: " + ours.timestamp_problem)
                << "\n";
      all_valid = all_valid && ours.status == S::kValid;
      if (kChainFromOurRoot || !DependsOnTheChain(c.statuses[i])) {
        EXPECT_EQ(ours.status, c.statuses[i]) << i << ": " << ours.reason;
      } else {
        // Without our root the exact verdict depends on the machine. It must still be one of the
        // chain's, which shows that the decoding, the signature and the digest passed.
        EXPECT_TRUE(DependsOnTheChain(ours.status)) << i << ": " << ours.reason;
      }
      EXPECT_EQ(ours.nesting, static_cast<int>(i));
      if (ours.status == S::kMalformed) {
        EXPECT_TRUE(theirs.signatures.empty());
        continue;
      }
      ASSERT_LT(i, theirs.signatures.size());
      EXPECT_EQ(Upper(DigestName(*ours.algorithm)), theirs.signatures[i].algorithm);
      // Hex is compared in one letter case, as the two programs need not write it alike.
      EXPECT_EQ(Upper(ours.signed_digest), theirs.signatures[i].current);
      EXPECT_EQ(Upper(ours.image_digest), theirs.signatures[i].calculated);
      ASSERT_TRUE(ours.signer.has_value());
      EXPECT_EQ(ours.signer->thumbprint.size(), 64u);
      // osslsigncode names the signer only when the digests agree.
      if (theirs.signatures[i].serial.empty()) continue;
      EXPECT_EQ(ours.signer->subject_cn, theirs.signatures[i].signer_cn);
      EXPECT_EQ(ours.signer->serial, theirs.signatures[i].serial);
    }
    // For a malformed table the tool lists nothing while the check gives one result that tells
    // why, hence the minimum of 1.
    EXPECT_EQ(signatures->signatures.size(), std::max<std::size_t>(theirs.signatures.size(), 1));
    if (kChainFromOurRoot) {
      // The tool succeeds only when it accepts the whole file, so one nested signature that isn't
      // valid must go with a nonzero exit code.
      EXPECT_EQ(all_valid, theirs.exit_code == 0);
    }
    // Wine 8 has no decoder for TSTInfo, so there the time is not read.
    if (!kChainFromOurRoot) continue;
    EXPECT_EQ(signatures->signatures[0].time_source, c.time_source);
    if (c.time_source == TimeSource::kRfc3161) {
      // 2021-07-01 00:00:00 UTC in seconds since 1970.
      EXPECT_EQ(signatures->signatures[0].signing_time, 1625097600);  // -TSA-time
    }
  }
}

TEST_F(SignedFixturesTest, ASignedProgramStoredEncodedIsCheckedThroughItsDecodedView) {
  // Stored reversed and XORed behind a few bytes: its view gives the signature check the very
  // bytes of the program, which it checks as it checks the program's file.
  const auto verifier = Verifier(kChainFromOurRoot);
  const Fixture& good = cases_.at("good");
  std::ifstream in(Folder() + "/" + good.file, std::ios::binary);
  std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> file(777, 'x');
  // Going backwards through the program while XORing undoes neither step by itself: the decoder
  // must find both the key and the direction. The 777 bytes in front keep the image from starting
  // at offset 0.
  for (auto b = program.rbegin(); b != program.rend(); ++b) file.push_back(*b ^ 0x5A);
  BytesFile bytes(file.data(), file.size());
  const Signatures table;
  BlockBuffer block;
  std::vector<decode::EncodedImage> images;
  ASSERT_EQ(decode::ScanWithEncodedImages(bytes, file.size(), table, block, &images).end,
            ScanEnd::kComplete);
  // Exactly one, so the decoded copy isn't reported twice under different encodings.
  ASSERT_EQ(images.size(), 1u);
  decode::DecodedView view(bytes, file.size(), images[0].candidate);
  std::uint64_t view_length = 0;
  ASSERT_TRUE(view.Length(&view_length).ok());
  std::optional<ImageSignatures> through_view;
  // Offsets in the view count from the decoded image's start, hence 0 although the stored bytes
  // lie after the prefix.
  ASSERT_TRUE(CheckImageSignatures(view, view_length, 0, *verifier, &through_view).ok());
  const auto plain = CheckFixture(good, *verifier);
  ASSERT_TRUE(through_view.has_value() && plain.has_value());
  ASSERT_EQ(through_view->signatures.size(), plain->signatures.size());
  for (std::size_t k = 0; k < plain->signatures.size(); ++k) {
    EXPECT_EQ(through_view->signatures[k].status, plain->signatures[k].status);
    EXPECT_EQ(through_view->signatures[k].image_digest, plain->signatures[k].image_digest);
    EXPECT_EQ(through_view->signatures[k].signed_digest, plain->signatures[k].signed_digest);
  }
  if (kChainFromOurRoot) {
    // The comparison above would also pass if both checks went wrong in the same way, so the
    // status is held to a fixed value as well.
    EXPECT_EQ(through_view->signatures[0].status, SignatureStatus::kValid);
  }
}

TEST_F(SignedFixturesTest, AnImageInsideASignedWholeHasNoSignatureOfItsOwn) {
  const auto unsigned_images = ReadCases("unsigned.txt");
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(unsigned_images.empty());
  for (const auto& [name, fixture] : unsigned_images) {
    EXPECT_FALSE(CheckFixture(fixture, *Verifier(kChainFromOurRoot)).has_value()) << name;
  }
}

// A signed program cut after it was signed: its table lies past the end of the file, as the
// facts say and --verify says, and osslsigncode finds no signature either.
TEST_F(SignedFixturesTest, ATablePastTheEndOfACutFileIsSaidToLieThere) {
  const auto found = cases_.find("cut-before-table");
  ASSERT_NE(found, cases_.end());
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  std::vector<ImageFacts> facts;
  ASSERT_NO_FATAL_FAILURE(OpenWithFacts(found->second, &file, &length, &facts));
  ASSERT_TRUE(facts.at(0).certificate_table.has_value());
  EXPECT_EQ(facts[0].certificate_table->owner, CertificateOwner::kPastEnd);
  // The header still gives the offset from before the cut, which is now greater than the file's
  // length.
  EXPECT_GT(facts[0].certificate_table->offset, length);
  std::optional<ImageSignatures> signatures;
  // This form of the check takes facts already read, so the reason it gives must follow from the
  // same table as the owner asserted above.
  ASSERT_TRUE(
      CheckImageSignatures(*file, facts[0], *Verifier(kChainFromOurRoot), &signatures).ok());
  ASSERT_TRUE(signatures.has_value());
  ASSERT_EQ(signatures->signatures.size(), 1u);
  EXPECT_EQ(signatures->signatures[0].status, SignatureStatus::kMalformed);
  EXPECT_EQ(signatures->signatures[0].reason,
            "the certificate table lies past the end of the file");
  const Verified theirs = ReadVerify(Folder() + "/cut-before-table.verify.txt");
  EXPECT_NE(theirs.exit_code, 0);
  EXPECT_TRUE(theirs.signatures.empty());
}

TEST_F(SignedFixturesTest, TheSignerIsNamedWhole) {
  const auto signatures = CheckFixture(cases_.at("good"), *Verifier(kChainFromOurRoot));
  ASSERT_TRUE(signatures.has_value());
  const CertificateFacts& signer = signatures->signatures.at(0).signer.value();
  EXPECT_EQ(signer.subject_cn, "Veridune Test Signer");
  EXPECT_EQ(signer.issuer_cn, "Veridune Test Root");
  // The name is written with CN first and parts joined by a comma and a space. The CLI test below
  // relies on that when it looks for the signer's name at the start of the subject.
  EXPECT_EQ(signer.subject, "CN=Veridune Test Signer, O=Veridune Test, C=DE");
  EXPECT_EQ(signer.issuer, "CN=Veridune Test Root, O=Veridune Test, C=DE");
  EXPECT_EQ(signer.not_before, 1577836800);  // 2020-01-01
  EXPECT_EQ(signer.not_after, 2208902400);   // 2039-12-31
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts the image out of its file by offset and size. Both must lie within the file, as the
// iterators are moved without a check.
std::vector<std::uint8_t> FixtureBytes(const Fixture& fixture) {
  const auto bytes = testing::ReadWholeFile(Native(Folder() + "/" + fixture.file));
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(fixture.offset);
  return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(fixture.size));
}

// Each signed image of the fixtures placed in a bound file as a binder places it: joined after
// an unsigned stub, and followed by data and another program. The CLI's JSON must check it at
// its own offset and agree with osslsigncode's verify of the image alone.
TEST_F(SignedFixturesTest, TheCliChecksASignedProgramStoredEncodedWithDecodeAndVerify) {
  // The good case XORed with a 3-byte key behind a few bytes: its signature is checked over
  // its decoded bytes, as the plain program's is.
  const auto program = FixtureBytes(cases_.at("good"));
  std::vector<std::uint8_t> file(300, 'x');
  const std::uint8_t key[] = {0x10, 0x20, 0x30};
  // The key is counted from the program's first byte, so the byte at file offset 300 is XORed with
  // 0x10, the next with 0x20, then 0x30, and round again. The report must give the key in that
  // order, as 102030.
  for (std::size_t i = 0; i < program.size(); ++i) file.push_back(program[i] ^ key[i % 3]);
  testing::TempFolder folder;
  cli::Options options;
  options.paths = {folder.Write("stored.bin", file)};
  options.json = true;
  options.decode = true;
  options.verify = true;
  // Only the Linux build takes its roots from a file. Elsewhere the option stays empty and the
  // status isn't asserted.
  if (kChainFromOurRoot) options.trust = Native(Folder() + "/root.pem");
  const testing::InProcessRun run = testing::RunCliInProcess(options, RealFileSystem());
  EXPECT_EQ(run.err, "");
  const auto records = testing::JsonLines(run.out);
  ASSERT_FALSE(records.empty());
  const nlohmann::json& record = records[0];
  ASSERT_EQ(record["type"], "bound") << run.out;
  ASSERT_EQ(record["encoded"].size(), 1u);
  const nlohmann::json& found = record["encoded"][0];
  EXPECT_EQ(found["offset"], 300);
  EXPECT_EQ(found["encoding"]["key"], "102030");
  EXPECT_EQ(found["signed"], true);
  ASSERT_TRUE(found["authenticode"].is_object()) << found.dump();
  EXPECT_EQ(found["authenticode"]["signed_from"], 0);  // offsets in its decoded bytes
  if (kChainFromOurRoot) {
    EXPECT_EQ(found["authenticode"]["signatures"][0]["status"], "valid");
  }
  // Two nulls would compare equal, so the digest must be shown to be there before the two are
  // compared.
  EXPECT_FALSE(found["authenticode"]["signatures"][0]["image_digest"].is_null());
  EXPECT_EQ(found["authenticode"]["signatures"][0]["image_digest"],
            found["authenticode"]["signatures"][0]["signed_digest"]);
}

TEST_F(SignedFixturesTest, TheCliChecksEachSignedImageOfABoundFileWhereverItLies) {
  // The unsigned program the joined case was made with (Wine's notepad.exe) is the stub.
  const Fixture& joined = cases_.at("joined");
  const auto stub = testing::ReadWholeFile(Native(Folder() + "/" + joined.file));
  ASSERT_GE(stub.size(), joined.offset);
  // The joined file is stub plus signed image, so everything before the image's offset is the
  // stub.
  const std::vector<std::uint8_t> stub_bytes(
      stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(joined.offset));
  testing::TempFolder folder;
  // What the report is held against for one file written: the case it came from and where its
  // signed image starts. The pointer stays good because kCases lives as long as the program.
  struct Placed {
    const SignedCase* signed_case;
    std::uint64_t offset;  // of the signed image
  };
  std::map<std::string, Placed> placed;
  // Most cases give two files, one with the image after the stub and one with the image first. In
  // the first the signed image starts at the stub's size, in the second at 0, so an offset taken
  // from the wrong base shows in one of them.
  for (const SignedCase& c : kCases) {
    const auto found = cases_.find(c.name);
    if (found == cases_.end()) continue;
    const std::vector<std::uint8_t> image = FixtureBytes(found->second);
    std::vector<std::uint8_t> after_stub = stub_bytes;
    after_stub.insert(after_stub.end(), image.begin(), image.end());
    folder.Write(std::string(c.name) + "-after-stub.exe", after_stub);
    placed[std::string(c.name) + "-after-stub.exe"] = {&c, stub_bytes.size()};
    // A table the end of the file cuts would be another with data after it.
    if (std::string(c.name) == "truncated" || std::string(c.name) == "cut-before-table") continue;
    // The image, 5000 bytes of data, then the stub as a second program. What follows the table
    // must change neither the digest nor the end of the signed range.
    std::vector<std::uint8_t> then_data = image;
    then_data.insert(then_data.end(), 5000, 'A');
    then_data.insert(then_data.end(), stub_bytes.begin(), stub_bytes.end());
    folder.Write(std::string(c.name) + "-then-data.exe", then_data);
    placed[std::string(c.name) + "-then-data.exe"] = {&c, 0};
  }

  cli::Options options;
  options.paths = {folder.native()};
  options.json = true;
  options.jobs = 2;
  options.verify = true;
  if (kChainFromOurRoot) options.trust = Native(Folder() + "/root.pem");
  const testing::InProcessRun run = testing::RunCliInProcess(options, RealFileSystem());
  EXPECT_EQ(run.status, cli::kFound);
  EXPECT_EQ(run.err, "");  // a malformed table is a fact of its image, not a failure
  std::size_t seen = 0;
  for (const nlohmann::json& record : testing::JsonLines(run.out)) {
    if (record["type"] == "summary") {
      EXPECT_EQ(record["errors"], 0);
    }
    if (record["type"] != "bound") continue;
    const std::string path = record["path"];
    // Both separators are looked for, as the path is written in the platform's own way.
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    SCOPED_TRACE(name);
    // Records are matched by file name, so the test doesn't depend on the order in which two jobs
    // finish.
    ASSERT_EQ(placed.count(name), 1u);
    const Placed& where = placed.at(name);
    const SignedCase& c = *where.signed_case;
    const Fixture& fixture = cases_.at(c.name);
    const Verified theirs = ReadVerify(Folder() + "/" + c.name + ".verify.txt");
    ++seen;
    for (const nlohmann::json& image : record["images"]) {
      if (image["offset"] != where.offset) {
        // The stub, and the program inside a file signed whole, have no signature.
        EXPECT_TRUE(image["authenticode"].is_null()) << image;
        continue;
      }
      ASSERT_EQ(image["signed"], true);
      const nlohmann::json& checked = image["authenticode"];
      ASSERT_TRUE(checked.is_object()) << image;
      // Given as an offset in the bound file, not in the image: an image behind the stub is signed
      // from the stub's size on.
      EXPECT_EQ(checked["signed_from"], where.offset);
      if (c.statuses[0] != S::kMalformed) {
        EXPECT_EQ(checked["signed_to"], where.offset + fixture.size);
      }
      const nlohmann::json& results = checked["signatures"];
      ASSERT_EQ(results.size(), c.statuses.size()) << checked;
      for (std::size_t i = 0; i < c.statuses.size(); ++i) {
        const nlohmann::json& ours = results[i];
        if (kChainFromOurRoot || !DependsOnTheChain(c.statuses[i])) {
          // Where the chain is the system's to judge, the status of a chain-dependent case is not
          // compared here, but its digests and signer below still are.
          EXPECT_EQ(ours["status"], SignatureStatusName(c.statuses[i])) << ours;
        }
        EXPECT_EQ(ours["nesting"], i);
        if (c.statuses[i] == S::kMalformed) {
          EXPECT_FALSE(ours["reason"].get<std::string>().empty());
          // Nothing was decoded, so there is no digest or signer to compare.
          continue;
        }
        ASSERT_LT(i, theirs.signatures.size());
        EXPECT_EQ(ours["digest_algorithm"], Lower(theirs.signatures[i].algorithm));
        EXPECT_EQ(ours["signed_digest"], Lower(theirs.signatures[i].current));
        EXPECT_EQ(ours["image_digest"], Lower(theirs.signatures[i].calculated));
        EXPECT_EQ(ours["signer"]["thumbprint_sha256"].get<std::string>().size(), 64u);
        if (theirs.signatures[i].serial.empty()) continue;
        EXPECT_EQ(ours["signer"]["serial"], theirs.signatures[i].serial);
        // rfind from position 0 tests for a prefix. The comma in it makes sure the name ends there
        // and isn't just the start of a longer one.
        EXPECT_EQ(ours["signer"]["subject"].get<std::string>().rfind(
                      "CN=" + theirs.signatures[i].signer_cn + ", ", 0),
                  0u)
            << ours["signer"];
      }
      if (kChainFromOurRoot && c.time_source == TimeSource::kRfc3161) {
        EXPECT_EQ(results[0]["signing_time"], "2021-07-01T00:00:00Z");
        EXPECT_EQ(results[0]["time_source"], "rfc3161");
        // The chain is judged at the time stamped, not at the time of the run. That is why a
        // signer whose certificate has since expired is still valid here.
        EXPECT_EQ(results[0]["chain_checked_at"], "2021-07-01T00:00:00Z");
      }
    }
  }
  // A file the report left out would fail none of the checks in the loop; only the count shows it.
  EXPECT_EQ(seen, placed.size());
}

// The text report names the status, the signer and its issuer, each nested signature on a line
// of its own; without --verify the report keeps the presence fact alone and reads no more.
TEST_F(SignedFixturesTest, TheTextReportShowsSignaturesOnlyWhenAskedToVerify) {
  const Fixture& joined = cases_.at("joined");
  // The stub again, cut out by describing it as an image from 0 to where the signed one begins.
  // The nested case appended to it therefore starts at joined.offset, the number looked for in the
  // report.
  std::vector<std::uint8_t> file = FixtureBytes({joined.file, 0, joined.offset});
  const std::vector<std::uint8_t> nested = FixtureBytes(cases_.at("sha1-nested"));
  file.insert(file.end(), nested.begin(), nested.end());
  testing::TempFolder folder;
  cli::Options options;
  options.paths = {folder.Write("setup.exe", file)};

  const testing::InProcessRun plain = testing::RunCliInProcess(options, RealFileSystem());
  EXPECT_EQ(plain.status, cli::kFound);
  // The first run is without verify: the fact that a table is present shows, but no line about a
  // signature may.
  EXPECT_NE(plain.out.find(", signed\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("signature"), std::string::npos) << plain.out;

  options.verify = true;
  const testing::InProcessRun verified = testing::RunCliInProcess(options, RealFileSystem());
  EXPECT_EQ(verified.status, cli::kFound);
  const std::string offset = cli::WithThousandsSeparators(joined.offset);
  // The facts as one line each, as the report wraps them at 100 columns.
  std::string unwrapped = verified.out;
  // A wrapped line breaks after a comma and goes on under 24 spaces, 26 characters in all, which
  // become a comma and a space. Each round removes one line break, so the loop ends.
  for (std::size_t at; (at = unwrapped.find(",\n" + std::string(24, ' '))) != std::string::npos;) {
    unwrapped.replace(at, 26, ", ");
  }
  for (const std::string& expected : std::vector<std::string>{
           "certificate table at ", "signing the image, from " + offset + " to ",
           "signature: ", "nested signature: ", ", sha1, ", ", sha256, ",
           "signer Veridune Test Signer, issuer Veridune Test Root, serial ", ", thumbprint "}) {
    EXPECT_NE(unwrapped.find(expected), std::string::npos) << expected << "\n" << verified.out;
  }
  // The table once, as the facts read it, whether or not its signatures are checked.
  const std::size_t table = unwrapped.find("certificate table");
  // Searching from one past the first hit finds a second mention if there is one.
  EXPECT_EQ(unwrapped.find("certificate table", table + 1), std::string::npos) << verified.out;
  EXPECT_EQ(unwrapped.find("covers"), std::string::npos) << verified.out;
  if (kChainFromOurRoot) {
    // No trust option was set in this test, so the Linux build has no roots and must say so as the
    // reason.
    EXPECT_NE(
        verified.out.find("signature: chain not checked, reason: no trusted roots were given"),
        std::string::npos)
        << verified.out;
  }
  for (std::size_t at = 0, end; at < verified.out.size(); at = end + 1) {
    end = verified.out.find('\n', at);
    // The distance to the line break is the line's length without the break, so exactly 100 still
    // fits.
    EXPECT_LE(end - at, 100u) << verified.out.substr(at, end - at);
  }
}

// The properties box's words: the status, the signer and its issuer, the signing time, each
// nested signature on a line of its own. The window checks chains against the system's store
// (no roots on Linux), so where the status depends on it only the rest is held.
TEST_F(SignedFixturesTest, ThePropertiesBoxSaysEachSignatureInTheWindowsWords) {
  // The part that doesn't depend on the platform: signer and issuer, as they follow the status on
  // each line.
  const std::wstring by_us = L"  签名者:Veridune Test Signer  颁发者:Veridune Test Root";
  // Empty where the system's store judges the chain, because its words can't be foretold. The
  // comparison there starts at the signer.
  const std::wstring chain = kChainFromOurRoot ? L"证书链未检查" : L"";
  const struct {
    const char* name;
    std::wstring words;  // with chain: the status before it is the chain's
    bool chain_dependent;
  } kWords[] = {
      {"good", chain + by_us, true},
      {"sha1-nested", chain + by_us + L"\r\n  嵌套签名:" + chain + by_us, true},
      {"expired-timestamped",
       chain + L"  签名者:Veridune Expired Signer  颁发者:Veridune Test Root" +
           L"  时间:2021-07-01 00:00:00 UTC",
       true},
      {"changed-byte", L"内容与签名不符" + by_us, false},
      {"garbage", L"签名数据损坏", false},
  };
  for (const auto& w : kWords) {
    SCOPED_TRACE(w.name);
    const auto found = cases_.find(w.name);
    if (found == cases_.end()) continue;
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    std::vector<ImageFacts> facts;
    ASSERT_NO_FATAL_FAILURE(OpenWithFacts(found->second, &file, &length, &facts));
    const std::wstring words = ui::SignatureResult(*file, facts.at(0));
    // The full text is compared when it can be known: on Linux for each case, elsewhere only for
    // those whose status is settled before the chain.
    if (!w.chain_dependent || kChainFromOurRoot) {
      EXPECT_EQ(words, w.words);
    } else if (std::string(w.name) != "expired-timestamped") {  // Wine reads no RFC 3161 time
      // Whatever the system's chain engine says comes before the signer, on each line.
      const auto lines = [](const std::wstring& text) {
        std::vector<std::wstring> found;
        // Splits at CRLF. The last piece has no break after it, so min brings npos down to the
        // text's end. Since at may equal the size, empty text gives one empty line instead of
        // none.
        for (std::size_t at = 0, end; at <= text.size(); at = end + 2) {
          end = std::min(text.find(L"\r\n", at), text.size());
          found.push_back(text.substr(at, end - at));
        }
        return found;
      };
      const auto ours = lines(words);
      const auto expected = lines(w.words);
      // Fatal, because both lists are indexed together below.
      ASSERT_EQ(ours.size(), expected.size()) << ui::Utf8Text(words);
      for (std::size_t k = 0; k < ours.size(); ++k) {
        ASSERT_NE(ours[k].find(by_us), std::wstring::npos) << ui::Utf8Text(words);
        EXPECT_EQ(ours[k].substr(ours[k].find(by_us)), expected[k].substr(expected[k].find(by_us)));
        // The first line is the outer signature and mustn't carry the nested label; each one after
        // it must.
        EXPECT_EQ(ours[k].rfind(L"  嵌套签名:", 0) == 0, k > 0);
      }
    }
  }
}

#ifdef VERIDUNE_CHAIN_FROM_GIVEN_ROOTS
TEST_F(SignedFixturesTest, WithoutRootsTheChainIsNotCheckedAndTheTimeStillRead) {
  const auto verifier = Verifier(false);
  const auto good = CheckFixture(cases_.at("good"), *verifier);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  EXPECT_FALSE(good->signatures.at(0).chain_checked);
  // Even an expired certificate is reported as not checked: without roots the chain isn't judged
  // at all, so its dates give no verdict.
  const auto expired = CheckFixture(cases_.at("expired"), *verifier);
  EXPECT_EQ(expired->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  // This fixture may not have been made; the checks before this line hold without it.
  if (cases_.count("expired-timestamped") == 0) return;
  const auto stamped = CheckFixture(cases_.at("expired-timestamped"), *verifier);
  EXPECT_EQ(stamped->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  // The stamped time is read from the signature itself, so it is there although no root was given
  // to judge the chain.
  EXPECT_EQ(stamped->signatures.at(0).signing_time, 1625097600);
}

TEST_F(SignedFixturesTest, RootsComeFromAFileOrAFolderOfPemFiles) {
  testing::TempFolder folder;
  std::ifstream root(Folder() + "/root.pem", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::string pem((std::istreambuf_iterator<char>(root)), std::istreambuf_iterator<char>());
  folder.Write("roots/ours.pem", std::vector<std::uint8_t>(pem.begin(), pem.end()));
  // A file without certificates beside the PEM file must not make the folder fail. The folder with
  // nothing but such a file, written next, must.
  folder.Write("roots/README", {'n', 'o', 't', 'e'});
  folder.Write("none/README", {'n', 'o', 't', 'e'});
  std::unique_ptr<AuthenticodeVerifier> verifier;
  ASSERT_TRUE(CreateAuthenticodeVerifier(folder.Path("roots"), &verifier).ok());
  const auto good = CheckFixture(cases_.at("good"), *verifier);
  EXPECT_EQ(good->signatures.at(0).status, SignatureStatus::kValid);

  // A path that is there but yields no certificate is told apart from one that isn't there, and
  // neither may quietly count as no roots given.
  const struct {
    const char* what;
    NativeString path;
    ErrorKind kind;
  } kFailures[] = {
      {"a folder without certificates", folder.Path("none"), ErrorKind::kOther},
      {"a file without certificates", folder.Path("none/README"), ErrorKind::kOther},
      {"nothing there", folder.Path("missing.pem"), ErrorKind::kNotFound},
  };
  for (const auto& failure : kFailures) {
    const SystemError error = CreateAuthenticodeVerifier(failure.path, &verifier);
    EXPECT_EQ(error.kind, failure.kind) << failure.what << ": " << error.message;
    // The kind alone wouldn't tell a user which path was at fault or why, so each failure needs
    // words too.
    EXPECT_FALSE(error.message.empty()) << failure.what;
  }
}
#endif

}  // namespace
}  // namespace veridune
