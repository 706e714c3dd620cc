// Real programs stored by every byte transform, found in the scan's own blocks, confirmed
// through their decoded views, and read back whole: the bytes a view gives are the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "decode/binary_finder.h"
#include "decode/confirm.h"
#include "decode/encoded_images.h"
#include "decode/scan_feed.h"
#include "detect/bytes_file.h"
#include "detect/scanner.h"
#include "image/file_images.h"
#include "platform/sha256.h"
#include "results/carve_file.h"
#include "tests/decode/encoded_cases.h"
#include "tests/support/temp_folder.h"

namespace veridune::decode {
namespace {

using testing::Bytes;
using testing::EncodedCase;
using testing::Storing;
using testing::Where;

Sha256Digest DigestOf(const std::uint8_t* bytes, std::size_t n) {
  Sha256 hash;
  hash.Update(bytes, n);
  return hash.Finish();
}

// The whole view read in steps of `step` bytes into one buffer, hashed as it goes.
Sha256Digest DigestOfView(ReadableFile& view, std::uint64_t size, std::size_t step) {
  Sha256 hash;
  Bytes buffer(step);
  for (std::uint64_t at = 0; at < size;) {
    std::size_t got = 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(step, size - at));
    EXPECT_TRUE(view.ReadAt(at, buffer.data(), n, &got).ok());
    if (got == 0) break;
    hash.Update(buffer.data(), got);
    at += got;
  }
  return hash.Finish();
}

// Finds and confirms what a scan of the file in blocks of block_size feeds the finder.
std::vector<EncodedImage> FindImages(const Bytes& file, std::size_t block_size,
                                     std::vector<EncodedCandidate>* candidates = nullptr) {
  Signatures signatures;
  BytesFile bytes(file.data(), file.size());
  BlockBuffer block(block_size);
  if (candidates != nullptr) {
    BinaryFinder finder(signatures);
    ScanFeed feed({&finder}, nullptr);
    EXPECT_EQ(ScanFile(bytes, file.size(), signatures, block, nullptr, &feed).end,
              ScanEnd::kComplete);
    feed.Finish(file.size(), candidates);
  }
  std::vector<EncodedImage> images;
  EXPECT_EQ(ScanWithEncodedImages(bytes, file.size(), signatures, block, &images).end,
            ScanEnd::kComplete);
  return images;
}

void ExpectFound(const EncodedCase& c, std::size_t block_size) {
  SCOPED_TRACE(c.name + ", blocks of " + std::to_string(block_size));
  const std::vector<EncodedImage> images = FindImages(c.file, block_size);
  ASSERT_EQ(images.size(), 1u);
  const EncodedImage& image = images[0];
  EXPECT_EQ(image.candidate.offset, c.expected.offset);
  EXPECT_EQ(testing::Describe(image.candidate.encoding), testing::Describe(c.expected.encoding));
  EXPECT_EQ(image.span.offset, c.span.offset);
  EXPECT_EQ(image.span.size, c.span.size);
  EXPECT_EQ(image.facts.offset, 0u);
  EXPECT_EQ(image.facts.end, c.payload.size());  // Debian's programs end where their files do
  BytesFile bytes(c.file.data(), c.file.size());
  DecodedView view(bytes, c.file.size(), image.candidate);
  EXPECT_EQ(HexDigest(DigestOfView(view, image.facts.end, 4093)),
            HexDigest(DigestOf(c.payload.data(), c.payload.size())));
}

struct Payloads {
  std::vector<std::pair<std::string, Bytes>> programs;
  std::vector<Bytes> carriers;
};

const Payloads& Loaded() {
  static const Payloads loaded = [] {
    Payloads p;
    for (const std::string& path : testing::PayloadPaths()) {
      p.programs.emplace_back(path.substr(path.rfind('/') + 1), testing::ReadProgram(path));
    }
    for (const std::string& path : testing::CarrierPaths()) {
      p.carriers.push_back(testing::ReadProgram(path));
    }
    return p;
  }();
  return loaded;
}

// A key of length bytes, none of its rotations a repeat of a shorter one.
Bytes KeyOf(std::size_t length, std::uint32_t seed) {
  Bytes key(length);
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    key[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  key[0] = static_cast<std::uint8_t>(key[0] | 1);
  if (length > 1) key[length - 1] = static_cast<std::uint8_t>(key[0] + 1);
  return key;
}

std::vector<Storing> EveryStoring() {
  std::vector<Storing> storings;
  for (std::size_t length = 1; length <= kLongestXorKey + 2; ++length) {
    for (std::size_t phase : {std::size_t{0}, length / 2, length - 1, length + 5}) {
      storings.push_back(
          {Method::kXor, KeyOf(length, static_cast<std::uint32_t>(length * 7)), phase});
      if (length < 4) break;  // one phase for the shortest keys: they have few
    }
  }
  for (std::uint8_t k : {0x01, 0x80, 0xFF, 0x37}) storings.push_back({Method::kAdd, {k}, 0});
  for (std::uint8_t bits = 1; bits < 8; ++bits) storings.push_back({Method::kRol, {bits}, 0});
  for (std::uint8_t k : {0x00, 0x37, 0xFF}) storings.push_back({Method::kXorIndex, {k}, 0});
  storings.push_back({Method::kReversed, {}, 0});
  for (std::uint8_t k : {0x41, 0xFF}) storings.push_back({Method::kReversedXor, {k}, 0});
  return storings;
}

TEST(EncodedImages, EveryTransformOfRealProgramsIsFoundConfirmedAndReadBackWhole) {
  const Payloads& loaded = Loaded();
  if (loaded.programs.empty() || loaded.carriers.empty()) {
    GTEST_SKIP() << "no Debian program or carrier installed (scripts/install-deps.sh)";
  }
  // Each storing on one program in one place, turn about: every program, carrier and place
  // comes up with many methods and keys.
  const std::vector<Storing> storings = EveryStoring();
  std::size_t turn = 0;
  for (const Storing& storing : storings) {
    const auto& [name, payload] = loaded.programs[turn % loaded.programs.size()];
    const Bytes& carrier = loaded.carriers[turn % loaded.carriers.size()];
    const Where where = static_cast<Where>(turn % 3);
    ++turn;
    ExpectFound(testing::MakeCase(name, payload, carrier, storing, where), kBlockSize);
  }
}

TEST(EncodedImages, FoundAtEveryBlockSizeTheScanReadsIn) {
  const Payloads& loaded = Loaded();
  if (loaded.programs.empty() || loaded.carriers.empty()) GTEST_SKIP() << "no Debian program";
  // Blocks that cut the header anywhere, and those too small for the scan's re-read.
  const auto& [name, payload] = loaded.programs[0];
  for (const Storing& storing :
       {Storing{Method::kXor, KeyOf(29, 3), 11}, Storing{Method::kReversedXor, {0x5A}, 0},
        Storing{Method::kRol, {3}, 0}}) {
    for (std::size_t block :
         {std::size_t{64}, std::size_t{4099}, std::size_t{10305}, std::size_t{65536}}) {
      ExpectFound(testing::MakeCase(name, payload, loaded.carriers[0], storing, Where::kInside),
                  block);
    }
  }
}

TEST(EncodedImages, AKeyIsGivenAtItsShortestPeriodAndKeyZeroIsThePlainScans) {
  const Payloads& loaded = Loaded();
  if (loaded.programs.empty() || loaded.carriers.empty()) GTEST_SKIP() << "no Debian program";
  const auto& [name, payload] = loaded.programs[0];
  const Bytes& carrier = loaded.carriers[0];
  const EncodedCase doubled =
      testing::MakeCase(name, payload, carrier, {Method::kXor, {0x41, 0x41}, 0}, Where::kAppended);
  EXPECT_EQ(doubled.expected.encoding.key, Bytes{0x41});
  ExpectFound(doubled, kBlockSize);
  const EncodedCase twice = testing::MakeCase(
      name, payload, carrier, {Method::kXor, {1, 2, 3, 1, 2, 3}, 1}, Where::kAppended);
  EXPECT_EQ(twice.expected.encoding.key, (Bytes{2, 3, 1}));
  ExpectFound(twice, kBlockSize);
  // The program itself, plain: the scan's, not an encoded one.
  Bytes plain = carrier;
  plain.insert(plain.end(), payload.begin(), payload.end());
  std::vector<EncodedCandidate> candidates;
  EXPECT_TRUE(FindImages(plain, kBlockSize, &candidates).empty());
  EXPECT_TRUE(candidates.empty());
}

TEST(EncodedImages, ACandidateWhoseSectionTableIsCutIsNoImage) {
  const Payloads& loaded = Loaded();
  if (loaded.programs.empty() || loaded.carriers.empty()) GTEST_SKIP() << "no Debian program";
  Bytes head = loaded.programs[0].second;
  head.resize(300);  // the headers, not the whole section table
  const EncodedCase c = testing::MakeCase("cut", head, loaded.carriers[0],
                                          {Method::kXor, KeyOf(7, 1), 0}, Where::kAppended);
  std::vector<EncodedCandidate> candidates;
  EXPECT_TRUE(FindImages(c.file, kBlockSize, &candidates).empty());
  // It passed the header rule, so the finder proposed it: the confirmation turned it down.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].offset, c.expected.offset);
}

TEST(EncodedImages, TwoImagesOfOneFileComeInFileOrder) {
  const Payloads& loaded = Loaded();
  if (loaded.programs.size() < 2 || loaded.carriers.empty()) GTEST_SKIP() << "no Debian program";
  const EncodedCase first = testing::MakeCase("a", loaded.programs[1].second, loaded.carriers[0],
                                              {Method::kReversedXor, {0x77}, 0}, Where::kStart);
  const EncodedCase second = testing::MakeCase("b", loaded.programs[0].second, first.file,
                                               {Method::kAdd, {0x10}, 0}, Where::kAppended);
  const std::vector<EncodedImage> images = FindImages(second.file, kBlockSize);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].span.offset, 0u);
  EXPECT_EQ(images[0].candidate.encoding.method, Method::kReversedXor);
  EXPECT_EQ(images[1].span.offset, second.span.offset);
  EXPECT_EQ(images[1].candidate.encoding.method, Method::kAdd);
}

TEST(EncodedImages, AFileOfEncodedHeadersYieldsABoundedNumberOfCandidates) {
  // The same encoded headers over and over: each passes the header rule.
  Bytes header(256, 0);
  header[0] = 'M';
  header[1] = 'Z';
  header[60] = 0x80;
  header[0x80] = 'P';
  header[0x81] = 'E';
  Bytes file;
  for (int i = 0; i < 2000; ++i) {
    for (std::uint8_t b : header) file.push_back(b ^ 0x33);
  }
  std::vector<EncodedCandidate> candidates;
  FindImages(file, kBlockSize, &candidates);
  EXPECT_EQ(candidates.size(), kMostBinaryCandidates);
}

// The bytes read from a file and from its copies, counted.
class CountingFile final : public ReadableFile {
 public:
  CountingFile(std::unique_ptr<ReadableFile> file, std::shared_ptr<std::uint64_t> read)
      : file_(std::move(file)), read_(std::move(read)) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    const SystemError error = file_->ReadAt(offset, buffer, n, got);
    *read_ += *got;
    return error;
  }
  SystemError Length(std::uint64_t* length) override { return file_->Length(length); }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    std::unique_ptr<ReadableFile> inner;
    if (SystemError error = file_->Duplicate(&inner); error.failed()) return error;
    *copy = std::make_unique<CountingFile>(std::move(inner), read_);
    return {};
  }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::shared_ptr<std::uint64_t> read_;
};

// The bytes a scan with every finder reads to decide the candidates of `groups` times "TVqQ":
// a base64 candidate at every group, the M of a header whose offset lies far past any file.
std::uint64_t BytesReadForTVqQ(int groups) {
  Bytes file;
  for (int i = 0; i < groups; ++i) file.insert(file.end(), {'T', 'V', 'q', 'Q'});
  const auto read = std::make_shared<std::uint64_t>(0);
  CountingFile counted(std::make_unique<BytesFile>(file.data(), file.size()), read);
  Signatures signatures;
  BlockBuffer block(kBlockSize);
  std::vector<EncodedImage> images;
  EXPECT_EQ(ScanWithEncodedImages(counted, file.size(), signatures, block, &images).end,
            ScanEnd::kComplete);
  EXPECT_TRUE(images.empty());
  return *read;
}

TEST(EncodedImages, TheCandidatesOfOneLongTextCostReadsInProportionToIt) {
  // Each decided on its view's first bytes: a candidate whose view were walked to the text's
  // end would read the text once for each, four times the text sixteen times the bytes.
  const std::uint64_t shorter = BytesReadForTVqQ(4096);
  const std::uint64_t longer = BytesReadForTVqQ(4 * 4096);
  EXPECT_LT(longer, 6 * shorter) << shorter << " then " << longer;
}

// Every regular file of folder, in name order, of at most most_bytes.
std::vector<std::string> Sample(const std::string& folder, std::size_t step, std::size_t count,
                                std::uintmax_t most_bytes) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && !entry.is_symlink(error) &&
        entry.file_size(error) <= most_bytes) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> sample;
  for (std::size_t i = 0; i < paths.size() && sample.size() < count; i += step) {
    sample.push_back(paths[i]);
  }
  return sample;
}

TEST(EncodedImages, NoProgramInASampleOfDebiansOwnFiles) {
  // Debian's programs and libraries (ELF, scripts), and Windows programs stored plain: none
  // holds an encoded program. The benchmark sweeps the whole of /usr (bench/decode_sweep).
  std::vector<std::string> paths = Sample("/usr/bin", 17, 40, 4 << 20);
  for (const std::string& path : Sample("/usr/lib/x86_64-linux-gnu", 11, 40, 4 << 20)) {
    paths.push_back(path);
  }
  for (const std::string& path : testing::PayloadPaths()) paths.push_back(path);
  ASSERT_GE(paths.size(), 20u);
  std::uint64_t bytes = 0;
  for (const std::string& path : paths) {
    const Bytes file = testing::ReadProgram(path);
    bytes += file.size();
    const std::vector<EncodedImage> images = FindImages(file, kBlockSize);
    EXPECT_TRUE(images.empty()) << path << ": " << testing::Describe(images[0].candidate.encoding)
                                << " at " << images[0].candidate.offset;
  }
  EXPECT_GT(bytes, 1u << 20);
}

}  // namespace
}  // namespace veridune::decode

namespace veridune::decode {
namespace {

TEST(EncodedImages, ADecodedViewIsReadDownstreamAsAFile) {
  // An encoded program in a file on disk: its hashes (the facts' one pass) and its carve read
  // its view as they read any file, and give the program's own bytes.
  const auto programs = testing::PayloadPaths();
  const auto carriers = testing::CarrierPaths();
  if (programs.empty() || carriers.empty()) GTEST_SKIP() << "no Debian program";
  const Bytes payload = testing::ReadProgram(programs[0]);
  const testing::EncodedCase c =
      testing::MakeCase("p", payload, testing::ReadProgram(carriers[0]),
                        {Method::kXor, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}, 3}, Where::kInside);
  testing::TempFolder folder;
  const NativeString path = folder.Write("carrier.png", c.file);
  FileSystem& file_system = RealFileSystem();
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  ASSERT_TRUE(OpenPlainFile(file_system, path, false, &file, &length).ok());
  const Signatures signatures;
  BlockBuffer block;
  std::vector<EncodedImage> images;
  ASSERT_EQ(ScanWithEncodedImages(*file, length, signatures, block, &images).end,
            ScanEnd::kComplete);
  ASSERT_EQ(images.size(), 1u);
  DecodedView view(*file, length, images[0].candidate);
  std::uint64_t view_length = 0;
  ASSERT_TRUE(view.Length(&view_length).ok());
  FileImages read;
  ASSERT_TRUE(ReadFileImages(view, view_length, {0}, &read, block).ok());
  ASSERT_EQ(read.images.size(), 1u);
  EXPECT_EQ(read.images[0], images[0].facts);
  EXPECT_EQ(HexDigest(read.image_sha256[0]), HexDigest(DigestOf(payload.data(), payload.size())));
  const Splitter splitter{file_system, folder.Path("out")};
  ASSERT_TRUE(file_system.CreateFolder(splitter.output_parent).ok());
  const SplitResult carve = CarveFile(splitter, path, view, view_length, read.images);
  ASSERT_FALSE(carve.failure.has_value());
  ASSERT_GE(carve.pieces.size(), 1u);
  EXPECT_EQ(testing::ReadWholeFile(carve.pieces[0]), payload);
}

}  // namespace
}  // namespace veridune::decode
