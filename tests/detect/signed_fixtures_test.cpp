// The signature check on files signed at test time by osslsigncode with an authority of our own
// (make_signed_fixtures.sh), each result held against what `osslsigncode verify` says of the
// image carved at its extent: the same digests, the same signer, and (where the chain is
// checked against our roots) valid exactly where it succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "detect/signature_check.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

// Linux checks the chain against the fixtures' root; Windows against the system's store, where
// our root is not, so there only what does not depend on the chain is asserted.
#ifdef VERIDUNE_CHAIN_FROM_GIVEN_ROOTS
constexpr bool kChainFromOurRoot = true;
#else
constexpr bool kChainFromOurRoot = false;
#endif

std::string Folder() {
  const char* folder = std::getenv("VERIDUNE_SIGNED_FIXTURES");
  return folder != nullptr ? folder : "";
}

NativeString Native(const std::string& path) { return FromUtf8(path); }

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
  // the inner cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  // Also drops the "\r" of CRLF files. For a lone "\r", begin is 0 and end is npos, so the length
  // npos - 0 + 1 wraps to 0 and the result is empty.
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

struct Verified {
  std::vector<Theirs> signatures;
  // Stays -1 when the file is absent or has no exit code line; the main test asserts against that
  // before it uses the rest.
  int exit_code = -1;
};

// Reads the output line by line into the signature begun last: each "Signature Index:" line adds a
// record, and the lines after it fill that record until the next one. A missing file gives no
// signatures and no exit code.
Verified ReadVerify(const std::string& path) {
  Verified verified;
  std::ifstream in(path);
  std::string line;
  bool in_signer = false;
  const auto value = [](const std::string& text) { return Trim(text.substr(text.find(':') + 1)); };
  while (std::getline(in, line)) {
    if (line.rfind("Signature Index:", 0) == 0) {
      verified.signatures.emplace_back();
      in_signer = false;
    } else if (line.rfind("exit code:", 0) == 0) {
      // Tested before the guard below, so the exit code is read even when no signature was listed,
      // as with a malformed table.
      verified.exit_code = std::stoi(value(line));
    } else if (verified.signatures.empty()) {
      // Keeps back() below from being called on an empty vector.
      continue;
    } else if (Theirs& theirs = verified.signatures.back();
               line.rfind("Message digest algorithm  :", 0) == 0) {
      theirs.algorithm = value(line);
    } else if (line.rfind("Current message digest", 0) == 0) {
      theirs.current = value(line);
    } else if (line.rfind("Calculated message digest", 0) == 0) {
      // Keeps the digest up to the first space and drops whatever follows it on the line; with no
      // space, npos keeps it whole.
      theirs.calculated = value(line).substr(0, value(line).find(' '));
    } else if (line.rfind("Signer's certificate:", 0) == 0) {
      in_signer = true;
    } else if (in_signer && Trim(line).rfind("Subject:", 0) == 0) {
      const auto cn = line.find("/CN=");
      if (cn != std::string::npos) {
        // The name ends at the next slash: "/CN=Some Name/O=X" gives "Some Name". When no slash
        // follows, the count becomes very large and substr stops at the end of the line.
        theirs.signer_cn = line.substr(cn + 4, line.find('/', cn + 4) - (cn + 4));
      }
    } else if (in_signer && Trim(line).rfind("Serial :", 0) == 0) {
      theirs.serial = value(line);
      in_signer = false;  // the first certificate listed is the signer's
    }
  }
  return verified;
}

struct Fixture {
  std::string file;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Each record is name, file, offset and size, split at white space, so names can't contain any.
// Reading stops at the first record that doesn't parse, a later record with the same name replaces
// the earlier one, and a missing list gives an empty map.
std::map<std::string, Fixture> ReadCases(const char* list = "cases.txt") {
  std::map<std::string, Fixture> cases;
  std::ifstream in(Folder() + "/" + list);
  std::string name;
  Fixture fixture;
  while (in >> name >> fixture.file >> fixture.offset >> fixture.size) cases[name] = fixture;
  return cases;
}

// Gives the checker the length of the whole file and the image's offset, but not its size, so that
// the end it finds can be compared with the fixture's.
std::optional<ImageSignatures> CheckFixture(const Fixture& fixture,
                                            const AuthenticodeVerifier& verifier) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  const NativeString path = Native(Folder() + "/" + fixture.file);
  EXPECT_TRUE(RealFileSystem().FileLength(path, &length).ok()) << fixture.file;
  EXPECT_TRUE(RealFileSystem().OpenForReading(path, &file).ok()) << fixture.file;
  std::optional<ImageSignatures> signatures;
  // A failed expectation above doesn't stop the function, so this return prevents a null
  // dereference.
  if (file == nullptr) return signatures;
  EXPECT_TRUE(CheckImageSignatures(*file, length, fixture.offset, verifier, &signatures).ok());
  return signatures;
}

std::unique_ptr<AuthenticodeVerifier> Verifier(bool with_roots) {
  std::unique_ptr<AuthenticodeVerifier> verifier;
  const NativeString roots = with_roots ? Native(Folder() + "/root.pem") : NativeString();
  EXPECT_TRUE(CreateAuthenticodeVerifier(roots, &verifier).ok());
  return verifier;
}

class SignedFixturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running. A body can therefore
    // count on at least one listed case, though not on a particular one.
    if (Folder().empty()) GTEST_SKIP() << "VERIDUNE_SIGNED_FIXTURES is not set";
    cases_ = ReadCases();
    if (cases_.empty()) GTEST_SKIP() << "no signed fixtures (osslsigncode or Wine missing)";
  }
  std::map<std::string, Fixture> cases_;
};

// These are the outcomes left once the table, the signature and the digest have passed. The main
// test asks this of the expected status and, where our root isn't used, of the actual one.
bool DependsOnTheChain(SignatureStatus status) {
  return status == SignatureStatus::kValid || status == SignatureStatus::kUntrustedRoot ||
         status == SignatureStatus::kExpired || status == SignatureStatus::kChainNotChecked;
}

TEST_F(SignedFixturesTest, EachCaseHasItsStatusAndAgreesWithOsslsigncode) {
  using S = SignatureStatus;
  const struct {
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
      {"page-hashes", {S::kValid}, TimeSource::kNone},
      {"joined", {S::kValid}, TimeSource::kNone},
      {"signed-whole", {S::kValid}, TimeSource::kNone},
      {"appended", {S::kValid}, TimeSource::kNone},
      {"copied-table", {S::kDigestMismatch}, TimeSource::kNone},
      {"truncated", {S::kMalformed}, TimeSource::kNone},
      {"garbage", {S::kMalformed}, TimeSource::kNone},
  };
  const auto verifier = Verifier(kChainFromOurRoot);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto found = cases_.find(c.name);
    if (found == cases_.end()) {
      std::cout << c.name << ": not made (see skipped.txt)\n";
      continue;
    }
    const auto signatures = CheckFixture(found->second, *verifier);
    ASSERT_TRUE(signatures.has_value());
    // A malformed table has no end worth comparing. The others must end exactly where the listed
    // extent does.
    if (c.statuses[0] != S::kMalformed) {
      EXPECT_EQ(signatures->layout.table_end(), found->second.offset + found->second.size);
    }
    const Verified theirs = ReadVerify(Folder() + "/" + c.name + ".verify.txt");
    ASSERT_NE(theirs.exit_code, -1);
    ASSERT_EQ(signatures->signatures.size(), c.statuses.size());
    bool all_valid = true;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      const SignatureResult& ours = signatures->signatures[i];
      std::cout << c.name << " #" << i << ": " << SignatureStatusName(ours.status)
                << (ours.reason.empty() ? "" : " (" + ours.reason + ")")
                << (ours.timestamp_problem.empty() ? "" : "; timestamp: " + ours.timestamp_problem)
                << "\n";
      all_valid = all_valid && ours.status == S::kValid;
      // Against the system's store a case such as "good" may come out untrusted, so there it is
      // enough that both statuses are ones the chain decides. A digest mismatch must still be met
      // exactly.
      if (kChainFromOurRoot || !DependsOnTheChain(c.statuses[i])) {
        EXPECT_EQ(ours.status, c.statuses[i]) << i << ": " << ours.reason;
      } else {
        EXPECT_TRUE(DependsOnTheChain(ours.status)) << i << ": " << ours.reason;
      }
      // Holds because a case lists at most one signature and one nested in it, which gives 0 and
      // 1.
      EXPECT_EQ(ours.nesting, static_cast<int>(i));
      if (ours.status == S::kMalformed) {
        EXPECT_TRUE(theirs.signatures.empty());
        // There is no decoded signature to compare, and algorithm is an optional that the lines
        // below dereference.
        continue;
      }
      ASSERT_LT(i, theirs.signatures.size());
      EXPECT_EQ(Upper(DigestName(*ours.algorithm)), theirs.signatures[i].algorithm);
      EXPECT_EQ(Upper(ours.signed_digest), theirs.signatures[i].current);
      EXPECT_EQ(Upper(ours.image_digest), theirs.signatures[i].calculated);
      ASSERT_TRUE(ours.signer.has_value());
      EXPECT_EQ(ours.signer->thumbprint.size(), 64u);
      // osslsigncode names the signer only when the digests agree.
      if (theirs.signatures[i].serial.empty()) continue;
      EXPECT_EQ(ours.signer->subject_cn, theirs.signatures[i].signer_cn);
      EXPECT_EQ(ours.signer->serial, theirs.signatures[i].serial);
    }
    // A table that can't be decoded still gives one result where osslsigncode lists none, hence at
    // least 1: "garbage" gives 1 against 0, "sha1-nested" 2 against 2.
    EXPECT_EQ(signatures->signatures.size(), std::max<std::size_t>(theirs.signatures.size(), 1));
    if (kChainFromOurRoot) {
      EXPECT_EQ(all_valid, theirs.exit_code == 0);
    }
    // Wine 8 has no decoder for TSTInfo, so there the time is not read.
    if (!kChainFromOurRoot) continue;
    EXPECT_EQ(signatures->signatures[0].time_source, c.time_source);
    if (c.time_source == TimeSource::kRfc3161) {
      // 2021-07-01 00:00 UTC, in seconds since 1970.
      EXPECT_EQ(signatures->signatures[0].signing_time, 1625097600);  // -TSA-time
    }
  }
}

TEST_F(SignedFixturesTest, AnImageInsideASignedWholeHasNoSignatureOfItsOwn) {
  const auto unsigned_images = ReadCases("unsigned.txt");
  // Without this, a missing list would give an empty map and the loop would pass having checked
  // nothing.
  ASSERT_FALSE(unsigned_images.empty());
  for (const auto& [name, fixture] : unsigned_images) {
    EXPECT_FALSE(CheckFixture(fixture, *Verifier(kChainFromOurRoot)).has_value()) << name;
  }
}

TEST_F(SignedFixturesTest, TheSignerIsNamedWhole) {
  const auto signatures = CheckFixture(cases_.at("good"), *Verifier(kChainFromOurRoot));
  ASSERT_TRUE(signatures.has_value());
  const CertificateFacts& signer = signatures->signatures.at(0).signer.value();
  EXPECT_EQ(signer.subject_cn, "Veridune Test Signer");
  EXPECT_EQ(signer.issuer_cn, "Veridune Test Root");
  EXPECT_EQ(signer.subject, "CN=Veridune Test Signer, O=Veridune Test, C=DE");
  EXPECT_EQ(signer.issuer, "CN=Veridune Test Root, O=Veridune Test, C=DE");
  EXPECT_EQ(signer.not_before, 1577836800);  // 2020-01-01
  EXPECT_EQ(signer.not_after, 2208902400);   // 2039-12-31
}

#ifdef VERIDUNE_CHAIN_FROM_GIVEN_ROOTS
TEST_F(SignedFixturesTest, WithoutRootsTheChainIsNotCheckedAndTheTimeStillRead) {
  const auto verifier = Verifier(false);
  const auto good = CheckFixture(cases_.at("good"), *verifier);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  EXPECT_FALSE(good->signatures.at(0).chain_checked);
  const auto expired = CheckFixture(cases_.at("expired"), *verifier);
  // Expiry is part of the chain's verdict, so without roots the expired signer gives the same
  // status as the good one.
  EXPECT_EQ(expired->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  if (cases_.count("expired-timestamped") == 0) return;
  const auto stamped = CheckFixture(cases_.at("expired-timestamped"), *verifier);
  EXPECT_EQ(stamped->signatures.at(0).status, SignatureStatus::kChainNotChecked);
  EXPECT_EQ(stamped->signatures.at(0).signing_time, 1625097600);
}

TEST_F(SignedFixturesTest, RootsComeFromAFileOrAFolderOfPemFiles) {
  testing::TempFolder folder;
  std::ifstream root(Folder() + "/root.pem", std::ios::binary);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::string pem((std::istreambuf_iterator<char>(root)), std::istreambuf_iterator<char>());
  folder.Write("roots/ours.pem", std::vector<std::uint8_t>(pem.begin(), pem.end()));
  // A file that isn't PEM beside the root must not spoil the loading of the folder.
  folder.Write("roots/README", {'n', 'o', 't', 'e'});
  folder.Write("none/README", {'n', 'o', 't', 'e'});
  std::unique_ptr<AuthenticodeVerifier> verifier;
  ASSERT_TRUE(CreateAuthenticodeVerifier(folder.Path("roots"), &verifier).ok());
  const auto good = CheckFixture(cases_.at("good"), *verifier);
  EXPECT_EQ(good->signatures.at(0).status, SignatureStatus::kValid);

  // A path that exists but yields no certificate is kOther, a path that doesn't exist is
  // kNotFound, and both need a message. Finding no roots at a given path is thus an error, while
  // Verifier(false) may ask for none.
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
    EXPECT_FALSE(error.message.empty()) << failure.what;
  }
}
#endif

}  // namespace
}  // namespace veridune
