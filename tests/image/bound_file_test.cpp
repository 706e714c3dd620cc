// What is read of a bound file after its scan, for every display: its facts, its hashes on
// request (taken beside the scan or read now), each signed image's signatures, the bytes its
// scan left in the block read from there, and a stop from another thread.
#include "image/bound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "detect/signatures.h"
#include "platform/sha256.h"
#include "tests/support/images.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scripted_verifier.h"

namespace veridune {
namespace {

namespace support = veridune::testing;
using support::Bytes;
using support::SignedProgram;

// The content does not matter to these tests, since what a check finds in it is set by the
// fixture's scripted answer.
const Bytes kBlob(40, 0x30);

// Bytes read as a file, counting what is read; a read touching [fail_from, fail_to) fails.
class RecordingFile final : public ReadableFile {
 public:
  explicit RecordingFile(Bytes bytes) : bytes_(std::move(bytes)) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    // Both ranges are half open, so they touch only if each begins before the other ends. With
    // [4096, 4097) a read of 0 to 4096 succeeds and one of 4000 to 4200 fails as a whole.
    if (n > 0 && offset < fail_to && offset + n > fail_from) {
      return {ErrorKind::kOther, "injected read failure"};
    }
    // A read at or past the end succeeds with nothing got, and one that crosses the end is cut to
    // what is left.
    if (offset < bytes_.size()) {
      *got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - offset));
      std::memcpy(buffer, bytes_.data() + offset, *got);
    }
    // Only reads that succeed are counted; an injected failure has returned before this.
    bytes_read += *got;
    ++reads;
    return {};
  }
  SystemError Length(std::uint64_t* length) override {
    *length = bytes_.size();
    return {};
  }
  // Refusing makes sure the code under test works through the one file it was given, where its
  // reads are counted.
  SystemError Duplicate(std::unique_ptr<ReadableFile>*) override {
    return {ErrorKind::kOther, "not duplicated"};
  }
  std::uint64_t length() const { return bytes_.size(); }

  // With both limits at the largest value no read fails, as no offset plus size goes beyond it.
  std::uint64_t fail_from = ~0ull;
  std::uint64_t fail_to = ~0ull;
  std::uint64_t bytes_read = 0;
  int reads = 0;

 private:
  Bytes bytes_;
};

// Hashes the half-open range [from, to), the same form the image ranges take.
Sha256Digest Digest(const Bytes& bytes, std::size_t from, std::size_t to) {
  Sha256 hash;
  hash.Update(bytes.data() + from, to - from);
  return hash.Finish();
}

// Builds the result of a scan that ran to its end, so that a test can name the header offsets
// itself without scanning.
ScanResult Listed(std::vector<std::uint64_t> offsets, std::uint64_t length) {
  return {std::move(offsets), ScanEnd::kComplete, {}, length};
}

// Gives each test a verifier with a fixed answer and options that ask for signatures but not for
// hashes. Tests change the options before the call they check.
class ReadBoundFileTest : public ::testing::Test {
 protected:
  ReadBoundFileTest() {
    DecodedSignature decoded;
    decoded.algorithm = DigestAlgorithm::kSha256;
    decoded.signed_digest.assign(32, 0);  // no image's digest: a mismatch
    decoded.signature_verified = true;
    verifier_.answer = {decoded};
    // The verifier is handed over through a callback, which lets the tests count how often it is
    // asked for. The pointer returned stays the fixture's own.
    options_.verifier = [this](SystemError*) {
      ++asked_;
      return &verifier_;
    };
  }
  support::ScriptedVerifier verifier_;
  BoundFileOptions options_;
  int asked_ = 0;
};

TEST_F(ReadBoundFileTest, ReadsTheFactsTheHashesAndEachSignedImagesSignatures) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), SignedProgram(kBlob));
  RecordingFile file(bytes);
  options_.hash = true;
  std::vector<BoundFileStep> steps;
  // Called between the stages, so it sees the report grow: facts alone at first, then facts and
  // hashes, and no signatures at either step.
  options_.step_done = [&](const BoundFileReport& so_far, BoundFileStep step) {
    steps.push_back(step);
    EXPECT_TRUE(so_far.facts);
    EXPECT_EQ(so_far.hashes.has_value(), step == BoundFileStep::kHashes);
    EXPECT_FALSE(so_far.signatures);
  };
  const BoundFileReport read = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options_);
  ASSERT_TRUE(read.facts) << read.facts_error.message;
  ASSERT_EQ(read.facts->size(), 2u);
  EXPECT_EQ((*read.facts)[1].offset, 4096u);
  ASSERT_TRUE(read.hashes) << read.hashes_error.message;
  EXPECT_EQ(read.hashes->whole, Digest(bytes, 0, bytes.size()));
  // An image's hash runs from its header to the next header, or to the end of the file for the
  // last one.
  EXPECT_EQ(read.hashes->images,
            (std::vector<Sha256Digest>{Digest(bytes, 0, 4096), Digest(bytes, 4096, bytes.size())}));
  ASSERT_TRUE(read.signatures);
  ASSERT_EQ(read.signatures->size(), 2u);
  // An image without a signature keeps its entry, with neither signatures nor an error, so that
  // entries and images share their indexes.
  EXPECT_FALSE((*read.signatures)[0].signatures);
  EXPECT_TRUE((*read.signatures)[0].error.ok());
  ASSERT_TRUE((*read.signatures)[1].signatures);
  EXPECT_EQ((*read.signatures)[1].signatures->signatures.at(0).status,
            SignatureStatus::kDigestMismatch);
  EXPECT_EQ(asked_, 1);
  // Signatures come last and have no step of their own; the returned report is what tells that
  // they are done.
  EXPECT_EQ(steps, (std::vector<BoundFileStep>{BoundFileStep::kFacts, BoundFileStep::kHashes}));
}

TEST_F(ReadBoundFileTest, OnlyWhatIsAskedForIsRead) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), support::BuildProgram(4096));
  RecordingFile file(bytes);
  // Default options carry no verifier, and that is what leaves the signatures out altogether.
  const BoundFileReport plain = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), {});
  ASSERT_TRUE(plain.facts);
  EXPECT_FALSE(plain.hashes);
  EXPECT_FALSE(plain.signatures);
  // No image is signed: the verifier is never asked for.
  const BoundFileReport verified = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options_);
  ASSERT_TRUE(verified.signatures);
  // Signatures asked for but not found give a list with an entry for each image, unlike the
  // missing list above.
  EXPECT_EQ(verified.signatures->size(), 2u);
  EXPECT_EQ(asked_, 0);
}

TEST_F(ReadBoundFileTest, AFailedReadOfOneImagesSignaturesLeavesTheNextChecked) {
  // The first image's signed bytes run past its facts' window; the read failing there is its.
  const Bytes first = SignedProgram(kBlob, 0x40000);
  const Bytes bytes = support::Concat(first, SignedProgram(kBlob));
  RecordingFile file(bytes);
  // One byte inside the first image fails. The facts never touch it, so the failure shows only
  // once the signed bytes are read for the digest.
  file.fail_from = 0x30000;
  file.fail_to = 0x30001;
  const BoundFileReport read =
      ReadBoundFile(file, Listed({0, first.size()}, bytes.size()), options_);
  ASSERT_TRUE(read.signatures) << read.facts_error.message;
  // The error stays in the entry of the image it belongs to, and the second image is still checked
  // in full.
  EXPECT_EQ((*read.signatures)[0].error.message, "injected read failure");
  EXPECT_FALSE((*read.signatures)[0].signatures);
  EXPECT_TRUE((*read.signatures)[1].error.ok());
  EXPECT_TRUE((*read.signatures)[1].signatures);
}

TEST_F(ReadBoundFileTest, AVerifierThatCannotBeMadeIsEverySignedImagesError) {
  const Bytes bytes = support::Concat(SignedProgram(kBlob), SignedProgram(kBlob));
  RecordingFile file(bytes);
  options_.verifier = [this](SystemError* why_not) -> const AuthenticodeVerifier* {
    ++asked_;
    *why_not = {ErrorKind::kOther, "no store"};
    // A null verifier passes its reason on through why_not, which has to reach every signed
    // image's entry.
    return nullptr;
  };
  const BoundFileReport read =
      ReadBoundFile(file, Listed({0, SignedProgram(kBlob).size()}, bytes.size()), options_);
  ASSERT_TRUE(read.signatures);
  for (const SignatureCheck& check : *read.signatures) EXPECT_EQ(check.error.message, "no store");
  // Two signed images but one attempt: a verifier that could not be made is not asked for again.
  EXPECT_EQ(asked_, 1);
}

TEST_F(ReadBoundFileTest, FactsThatCannotBeReadEndIt) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), SignedProgram(kBlob));
  RecordingFile file(bytes);
  // The failing byte is the first of the second image's header. Facts come for all images or none,
  // so the readable first image gets none either.
  file.fail_from = 4096;
  file.fail_to = 4097;
  options_.hash = true;
  const BoundFileReport read = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options_);
  EXPECT_EQ(read.facts_error.message, "injected read failure");
  EXPECT_FALSE(read.facts);
  // Hashes and signatures were both asked for, yet neither is started without the facts.
  EXPECT_FALSE(read.hashes);
  EXPECT_FALSE(read.signatures);
  EXPECT_EQ(asked_, 0);
}

TEST_F(ReadBoundFileTest, HashesTakenBesideTheScanAreTakenNotReadAgain) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), support::BuildProgram(6144));
  RecordingFile file(bytes);
  FileHashes beside;
  // Hashing a single byte gives a digest that no real reading of these ranges would give, so
  // finding it in the report proves that it was taken over.
  beside.whole = Digest(bytes, 1, 2);  // made up: what is taken is what was hashed
  beside.images = {{0, {0, 4096}, Digest(bytes, 2, 3)},
                   {1, {4096, bytes.size()}, Digest(bytes, 3, 4)}};
  BoundFileOptions options;
  // A first call for the facts alone measures how many bytes they cost.
  ASSERT_TRUE(ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options).facts);
  const std::uint64_t facts_read = file.bytes_read;
  options.hash = true;
  options.hashed_beside = &beside;
  const BoundFileReport read = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options);
  ASSERT_TRUE(read.hashes) << read.hashes_error.message;
  EXPECT_EQ(read.hashes->whole, beside.whole);
  EXPECT_EQ(read.hashes->images[1], beside.images[1].digest);
  // The count covers both calls, so twice the cost of the facts means that the second call read no
  // byte for its hashes.
  EXPECT_EQ(file.bytes_read, 2 * facts_read) << "the file was hashed again";

  // The last range now ends one byte before the file does. Hashes whose ranges do not match the
  // images found are refused, while the facts stay.
  beside.images[1].range.end -= 1;  // the file changed between the scan and its facts
  const BoundFileReport changed = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options);
  EXPECT_FALSE(changed.hashes);
  EXPECT_EQ(changed.hashes_error.message, "the file changed since it was scanned");
  EXPECT_TRUE(changed.facts);

  // The mismatched range is still in place here, so this also shows that an error from the hashing
  // beside the scan is reported ahead of it.
  options.beside_error = {ErrorKind::kOther, "beside failed"};
  const BoundFileReport failed = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options);
  EXPECT_EQ(failed.hashes_error.message, "beside failed");
}

TEST_F(ReadBoundFileTest, AStopRaisedBeforeEndsItAtTheFirstRead) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), SignedProgram(kBlob));
  RecordingFile file(bytes);
  const std::atomic<bool> stop{true};
  options_.stop = &stop;
  const BoundFileReport read = ReadBoundFile(file, Listed({0, 4096}, bytes.size()), options_);
  EXPECT_TRUE(read.facts_error.failed());
  // No range is set to fail, so every read would have been counted: the stop is looked at before
  // the first one.
  EXPECT_EQ(file.reads, 0);
  EXPECT_EQ(asked_, 0);
}

// A file its scan read whole into the block is read from there, facts and signatures, until
// the block is read into again; a file larger than the block, or another file, is read itself.
TEST_F(ReadBoundFileTest, TheBytesTheScanLeftInTheBlockAreReadThere) {
  const Bytes bytes = support::Concat(support::BuildProgram(4096), SignedProgram(kBlob));
  RecordingFile file(bytes);
  const Signatures signatures;
  // Exactly the size of the file, the smallest block that can hold it whole.
  BlockBuffer block(bytes.size());
  const ScanResult scan = ScanFile(file, bytes.size(), signatures, block);
  ASSERT_EQ(scan.header_offsets, (std::vector<std::uint64_t>{0, 4096}));
  ASSERT_EQ(file.bytes_read, bytes.size());
  RecordingFile other(bytes);
  // The block knows the file object it was filled from and does not compare content: a second file
  // with the same bytes is not held.
  EXPECT_EQ(block.Held(other), nullptr);
  ASSERT_NE(block.Held(file), nullptr);

  options_.block = &block;
  const BoundFileReport held = ReadBoundFile(file, scan, options_);
  ASSERT_TRUE(held.signatures);
  EXPECT_TRUE((*held.signatures)[1].signatures);
  // The count is still that of the scan alone, so neither the facts nor the signature check went
  // back to the file.
  EXPECT_EQ(file.bytes_read, bytes.size()) << "read again";

  // The same from the file itself, once the block has been asked for a buffer since.
  block.Get(16);
  // Even a request for 16 bytes ends the hold, because the caller may write over what the block
  // contains.
  EXPECT_EQ(block.Held(file), nullptr);
  const BoundFileReport read = ReadBoundFile(file, scan, options_);
  EXPECT_GT(file.bytes_read, bytes.size());
  // Where the bytes come from must not change the result, so facts and certificate table are
  // compared between the two reports.
  EXPECT_EQ(read.facts, held.facts);
  EXPECT_EQ((*read.signatures)[1].signatures->table, (*held.signatures)[1].signatures->table);

  // A file of two blocks is not held.
  BlockBuffer small(bytes.size() - 1);
  ScanFile(file, bytes.size(), signatures, small);
  // With one byte less than the file the scan needs a second read into the same block, and the
  // whole file is never there at once.
  EXPECT_EQ(small.Held(file), nullptr);
}

}  // namespace
}  // namespace veridune
