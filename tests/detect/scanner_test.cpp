#include "detect/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detect/examine.h"
#include "tests/detect/pair_search_param.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/reference_scanner.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using testing::Bytes;
using testing::Filler;
using testing::PlaceHeader;
using Offsets = std::vector<std::uint64_t>;

const NativeString kPath = VERIDUNE_NATIVE("file.bin");

// Opens the file at path and scans it in blocks of block_size, as the window does.
ScanResult Scan(FileSystem& file_system, const NativeString& path,
                std::size_t block_size = kBlockSize, const Signatures& signatures = Signatures(),
                ScanProgress* progress = nullptr, bool listing_says_plain_file = false) {
  BlockBuffer block(block_size);
  return ScanPath(file_system, signatures, path, listing_says_plain_file, block, progress);
}

ScanResult ScanBytes(const Bytes& bytes, std::size_t block_size = kBlockSize,
                     const Signatures& signatures = Signatures(),
                     ScanProgress* progress = nullptr) {
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = bytes;
  return Scan(memory, kPath, block_size, signatures, progress);
}

TEST(ScannerTest, TwoImagesInOneFile) {
  const Bytes file = testing::Concat(testing::Image(4096), testing::Image(4096));
  EXPECT_EQ(ScanBytes(file).header_offsets, (Offsets{0, 4096}));
}

TEST(ScannerTest, MAndZOnBothSidesOfABlockBoundary) {
  Bytes file = Filler(1000000);
  PlaceHeader(file, 655359);  // M is the last byte of the first block
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{655359});
}

TEST(ScannerTest, CandidateNearTheEndOfABlockIsReadAgainFromItsM) {
  Bytes file = Filler(1000000);
  PlaceHeader(file, 650000, 8192);
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = file;
  EXPECT_EQ(Scan(memory, kPath).header_offsets, Offsets{650000});
  ASSERT_EQ(memory.reads.size(), 2u);
  EXPECT_EQ(memory.reads[1].offset, 650000u);
  EXPECT_EQ(memory.reads[1].size, 350000u);
}

// The system copies into a buffer that starts off a page boundary many times slower on some
// processors; the block grows from a small file to a large one and must stay aligned.
TEST(ScannerTest, EveryBlockIsReadIntoABufferThatStartsOnAPage) {
  testing::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("small.bin")].bytes = Filler(20000);
  Bytes large = Filler(3 * kBlockSize + 1000);
  PlaceHeader(large, kBlockSize - 100, 8192);  // read again from its M
  memory.files[kPath].bytes = large;
  BlockBuffer block;
  for (const NativeString& path : {NativeString(VERIDUNE_NATIVE("small.bin")), kPath}) {
    ScanPath(memory, Signatures(), path, false, block, nullptr);
  }
  ASSERT_TRUE(
      std::any_of(memory.reads.begin(), memory.reads.end(),
                  [](const testing::ReadRecord& read) { return read.offset == kBlockSize - 100; }));
  for (const testing::ReadRecord& read : memory.reads) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(read.buffer) % kReadBufferAlignment, 0u)
        << read.size << " bytes at " << read.offset;
  }
}

// After a block read again from a candidate, the blocks go on from a cache line: the block
// read again ends on one (the page-aligned buffer and the cached pages then have like offsets).
// The second candidate lies near the end of the first one's block read again.
TEST(ScannerTest, OnlyTheBlocksReadAgainFromACandidateBeginOffACacheLine) {
  const Offsets candidates = {kBlockSize - 101, 2 * kBlockSize - 3000 + 1};
  testing::MemoryFileSystem memory;
  Bytes large = Filler(4 * kBlockSize);
  for (const std::uint64_t m : candidates) PlaceHeader(large, m, 8192);
  memory.files[kPath].bytes = large;
  EXPECT_EQ(Scan(memory, kPath).header_offsets,
            testing::ReferenceHeaderOffsets(large, Signatures()));
  Offsets off_a_line;
  std::size_t blocks = 0;
  for (const testing::ReadRecord& read : memory.reads) {
    if (read.size <= 4) continue;  // a candidate's bytes past the file's end
    ++blocks;
    if (read.offset % 64 != 0) off_a_line.push_back(read.offset);
  }
  EXPECT_EQ(off_a_line, candidates);
  EXPECT_EQ(blocks, 5u);  // 0, the two candidates, then two from cache lines
}

TEST(ScannerTest, HeaderWhoseOffsetLiesBeyondTheEndIsSkipped) {
  Bytes file = testing::Image(20000);
  PlaceHeader(file, 19949);
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{0});
}

TEST(ScannerTest, TruncatedCandidateDoesNotHideTheHeadersAfterIt) {
  // Near the end: a candidate whose signature would lie past the end of the file, then a
  // real header whose signature fits.
  Bytes file = testing::Image(3000);
  PlaceHeader(file, 2900, 5000);
  PlaceHeader(file, 2910, 64);
  EXPECT_EQ(ScanBytes(file).header_offsets, (Offsets{0, 2910}));
  EXPECT_EQ(ScanBytes(file, 16).header_offsets, (Offsets{0, 2910}));
}

TEST(ScannerTest, FullBlockFollowedByOneByteStillFindsHeadersNearItsEnd) {
  Bytes file = Filler(kBlockSize + 1);
  PlaceHeader(file, kBlockSize - 300, 200);
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{kBlockSize - 300});
}

TEST(ScannerTest, ZAtTheFirstByteIsNeverACandidate) {
  Bytes file = Filler(400);
  file[0] = 'Z';
  PlaceHeader(file, 100);
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{100});
}

struct OffsetCase {
  std::uint32_t e;
  bool found;
};
void PrintTo(const OffsetCase& c, std::ostream* out) { *out << "e=" << c.e; }

class HeaderOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(HeaderOffsetTest, AcceptsOffsetsBetween60And10240Only) {
  // A signature of zeros, so that even an offset of 61 (whose signature overlaps the
  // offset's own bytes) can make a header.
  Signatures signatures;
  signatures.AddSignature({{0, 0, kAnyByte, kAnyByte}});
  Bytes file = Filler(12000);
  PlaceHeader(file, 0, GetParam().e, {0, 0, 0, 0});
  PlaceHeader(file, 11000, 128);  // a header after it is found either way
  EXPECT_EQ(ScanBytes(file, kBlockSize, signatures).header_offsets,
            (GetParam().found ? Offsets{0, 11000} : Offsets{11000}));
}

INSTANTIATE_TEST_SUITE_P(Offsets, HeaderOffsetTest,
                         ::testing::Values(OffsetCase{60, false}, OffsetCase{61, true},
                                           OffsetCase{64, true}, OffsetCase{10239, true},
                                           OffsetCase{10240, false}, OffsetCase{0xFFFFFFFF, false},
                                           OffsetCase{0x80000080, false}),
                         [](const auto& info) { return "e_" + std::to_string(info.param.e); });

TEST(ScannerTest, OffsetOf10239IsFoundWhenItsSignatureFits) {
  Bytes file = Filler(10239 + 4 + 1);
  PlaceHeader(file, 0, 10239);
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{0});
  file.pop_back();
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{0});
  file.pop_back();  // now the signature's last byte is cut off
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{});
}

TEST(ScannerTest, OverlappingCandidatesAreAllExamined) {
  Bytes file = Filler(600);
  // M Z M Z: the first pair is no header (its offset is out of range), the second one is.
  PlaceHeader(file, 0, 128);
  PlaceHeader(file, 2, 200);
  EXPECT_EQ(ScanBytes(file).header_offsets, Offsets{2});
}

TEST(ScannerTest, EmptyFileGivesTheEmptyText) {
  const ScanResult result = ScanBytes({});
  EXPECT_EQ(result.header_offsets, Offsets{});
  EXPECT_EQ(result.end, ScanEnd::kComplete);
}

TEST(ScannerTest, NeSignatureMatchesWithAnyLastTwoBytes) {
  Bytes file = Filler(3000);
  PlaceHeader(file, 0, 128, testing::kNe);
  PlaceHeader(file, 1000, 128, {'N', 'E', 0xFF, 0x00});
  PlaceHeader(file, 2000, 128, {'N', 'X', 0, 0});
  EXPECT_EQ(ScanBytes(file).header_offsets, (Offsets{0, 1000}));
}

// Files built so that every boundary case happens at some block size.
std::vector<Bytes> BoundaryCorpus() {
  std::vector<Bytes> corpus;
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    Bytes file = Filler(3000 + random() % 40000, random());
    const int headers = 1 + static_cast<int>(random() % 12);
    for (int h = 0; h < headers; ++h) {
      // Offsets in range, just out of it, and out of it only through one high byte.
      const std::uint32_t e_choices[] = {61, 64, 128, 1000, 10239, 60, 10240, 0x10080, 0x1000080};
      const std::uint32_t e = e_choices[random() % 9];
      const testing::Signature4 sig_choices[] = {
          testing::kPe, testing::kNe, {'L', 'E', 1, 2}, {'P', 'E', 0, 1}};
      PlaceHeader(file, random() % file.size(), e, sig_choices[random() % 4]);
    }
    corpus.push_back(file);
  }
  Bytes dense(5000);  // every second byte begins a candidate
  for (std::size_t i = 0; i < dense.size(); ++i) dense[i] = i % 2 == 0 ? 'M' : 'Z';
  for (std::size_t m : {0u, 1000u, 2468u}) PlaceHeader(dense, m, 70);
  corpus.push_back(dense);
  // Every fourth byte begins a pair whose offset (23117) has zero high bytes but is too large.
  Bytes dense_zeros(30000);
  for (std::size_t i = 0; i < dense_zeros.size(); ++i) {
    dense_zeros[i] = "MZ\0\0"[i % 4];
  }
  for (std::size_t m : {8u, 10001u, 29900u}) PlaceHeader(dense_zeros, m, 200);
  corpus.push_back(dense_zeros);
  Bytes cut = testing::Image(12000);
  PlaceHeader(cut, cut.size() - 2);  // candidates at the very end
  PlaceHeader(cut, cut.size() - 70);
  corpus.push_back(cut);
  return corpus;
}

// Runs with each pair search and a block size.
class ScannerBlockSizeTest
    : public ::testing::TestWithParam<std::tuple<PairSearchKind, std::size_t>> {
 protected:
  void SetUp() override {
    if (!using_.Choose(std::get<0>(GetParam()))) GTEST_SKIP() << "not on this machine";
  }
  std::size_t block_size() const { return std::get<1>(GetParam()); }

 private:
  testing::UsingPairSearch using_;
};

TEST_P(ScannerBlockSizeTest, AgreesWithTheReferenceAtThisBlockSize) {
  Signatures signatures;
  signatures.AddSignature({{'L', 'E', kAnyByte, kAnyByte}});
  int file_number = 0;
  for (const Bytes& file : BoundaryCorpus()) {
    const ScanResult result = ScanBytes(file, block_size(), signatures);
    EXPECT_EQ(result.header_offsets, testing::ReferenceHeaderOffsets(file, signatures))
        << "file " << file_number;
    EXPECT_EQ(result.end, ScanEnd::kComplete);
    ++file_number;
  }
}

TEST_P(ScannerBlockSizeTest, ReadsNoMoreThanOneBlockAtATime) {
  testing::MemoryFileSystem memory;
  Bytes file = Filler(50000);
  PlaceHeader(file, 123, 900);
  memory.files[kPath].bytes = file;
  Scan(memory, kPath, block_size());
  // Blocks too small for a header read the four bytes a candidate lacks on their own.
  for (const testing::ReadRecord& read : memory.reads) {
    EXPECT_LE(read.size, std::max<std::size_t>(block_size(), 4));
  }
}

class ScannerReReadPointTest : public ScannerBlockSizeTest {};

// Pairs on either side of the first one that is read again (1 + kReReadMargin bytes before
// the block's end), where the scan stops looking only at pairs with a plausible offset and
// looks at every pair, and pairs near the block's end itself.
TEST_P(ScannerReReadPointTest, AgreesWithTheReferenceAndReadsAgainFromTheFirstPairNearTheEnd) {
  const std::size_t b = block_size();
  const std::size_t edge = b - 1 - kReReadMargin;
  const Bytes filler = Filler(b + 5000);
  for (const std::size_t m :
       {edge - 40, edge - 33, edge - 3, edge - 2, edge - 1, edge, edge + 1, edge + 2}) {
    for (const std::uint32_t e : {128u, 0x5A4Du}) {
      Bytes file = filler;
      PlaceHeader(file, m, e);
      for (std::size_t i = m + 2; i < m + 58; i += 2) file[i] = 'M', file[i + 1] = 'Z';
      PlaceHeader(file, b - 64 + m % 7, 300);
      PlaceHeader(file, b + 10 + m % 5, 70);
      testing::MemoryFileSystem memory;
      memory.files[kPath].bytes = file;
      EXPECT_EQ(Scan(memory, kPath, b).header_offsets,
                testing::ReferenceHeaderOffsets(file, Signatures()))
          << "pair at " << m << ", offset " << e;
      // The second block starts at the first pair too near the end, whatever its offset.
      std::size_t first = edge;
      while (!(file[first] == 'M' && file[first + 1] == 'Z')) ++first;
      ASSERT_GE(memory.reads.size(), 2u);
      EXPECT_EQ(memory.reads[1].offset, first) << "pair at " << m << ", offset " << e;
    }
  }
}

std::string KindAndSize(
    const ::testing::TestParamInfo<std::tuple<PairSearchKind, std::size_t>>& info) {
  return testing::PairSearchName(std::get<0>(info.param)) + "_" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScannerReReadPointTest,
                         ::testing::Combine(testing::kEveryPairSearch,
                                            ::testing::Values(10306, 12000, kBlockSize)),
                         KindAndSize);

INSTANTIATE_TEST_SUITE_P(Sizes, ScannerBlockSizeTest,
                         ::testing::Combine(testing::kEveryPairSearch,
                                            ::testing::Values(1, 2, 3, 7, 64, 1000, 10305, 10306,
                                                              10307, 12000, 20000, kBlockSize)),
                         KindAndSize);

// A file in memory that remembers the lowest and highest byte any read touched.
class WatchedFile final : public ReadableFile {
 public:
  explicit WatchedFile(const Bytes& bytes) : bytes_(bytes) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(n, bytes_.size() - offset);
    if (*got > 0) {
      lowest = std::min(lowest, offset);
      highest_end = std::max(highest_end, offset + *got);
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), *got, buffer);
    return {};
  }
  SystemError Length(std::uint64_t* length) override {
    *length = bytes_.size();
    return {};
  }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    *copy = std::make_unique<WatchedFile>(bytes_);
    return {};
  }
  std::uint64_t lowest = ~std::uint64_t{0};
  std::uint64_t highest_end = 0;

 private:
  const Bytes& bytes_;
};

class ScanPartTest : public ScannerBlockSizeTest {};

// Parts of every size, scanned on their own, find together what a scan of the whole finds;
// each finds only the headers whose M it holds, and reads nothing before its start nor more
// past its end than a header at its last byte needs.
TEST_P(ScanPartTest, PartsTogetherFindWhatTheWholeFindsAndReadOnlyWhatTheyNeed) {
  Signatures signatures;
  signatures.AddSignature({{'L', 'E', kAnyByte, kAnyByte}});
  int file_number = 0;
  for (const Bytes& file : BoundaryCorpus()) {
    const Offsets whole = testing::ReferenceHeaderOffsets(file, signatures);
    for (const std::uint64_t part : {997u, 4096u, 30000u}) {
      SCOPED_TRACE("file " + std::to_string(file_number) + ", parts of " + std::to_string(part));
      Offsets found;
      BlockBuffer block(block_size());
      for (std::uint64_t begin = 0; begin < file.size(); begin += part) {
        WatchedFile watched(file);
        const ScanResult result =
            ScanPart(watched, file.size(), begin, begin + part, signatures, block);
        ASSERT_EQ(result.end, ScanEnd::kComplete);
        for (const std::uint64_t m : result.header_offsets) {
          EXPECT_TRUE(m >= begin && m < begin + part) << m << " in the part at " << begin;
        }
        found.insert(found.end(), result.header_offsets.begin(), result.header_offsets.end());
        if (watched.highest_end > 0) {
          EXPECT_GE(watched.lowest, begin);
          EXPECT_LE(watched.highest_end, begin + part + kHeaderReach - 1);
        }
      }
      EXPECT_EQ(found, whole);
    }
    ++file_number;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScanPartTest,
                         ::testing::Combine(testing::kEveryPairSearch,
                                            ::testing::Values(7, 1000, 10306, kBlockSize)),
                         KindAndSize);

class RecordingProgress : public ScanProgress {
 public:
  std::vector<std::string> events;
  void ProgressBegin(std::int64_t steps) override {
    events.push_back("begin " + std::to_string(steps));
  }
  void ProgressStep(std::int64_t step, std::int64_t steps) override {
    events.push_back(std::to_string(step) + "/" + std::to_string(steps));
  }
  void ProgressEnd() override { events.push_back("end"); }
};

TEST(ScannerProgressTest, FilesOfMoreThanFiveStepsReportEachBlock) {
  RecordingProgress progress;
  ScanBytes(Filler(3276800), kBlockSize, Signatures(), &progress);
  EXPECT_EQ(progress.events,
            (std::vector<std::string>{"begin 6", "0/6", "1/6", "2/6", "3/6", "4/6", "end"}));
}

TEST(ScannerProgressTest, FilesOfFiveStepsReportNothing) {
  RecordingProgress progress;
  ScanBytes(Filler(3276799), kBlockSize, Signatures(), &progress);
  EXPECT_TRUE(progress.events.empty());
}

TEST(ScannerProgressTest, ReReadsCountAsSteps) {
  RecordingProgress progress;
  Bytes file = Filler(3276800);
  PlaceHeader(file, kBlockSize - 100, 128);
  ScanBytes(file, kBlockSize, Signatures(), &progress);
  EXPECT_EQ(progress.events.size(), 1 + 6 + 1u);
  EXPECT_EQ(progress.events[6], "5/6");
}

TEST(ScannerFailureTest, MissingFileGivesTheEmptyTextAndSaysWhy) {
  testing::TempFolder folder;
  const ScanResult result = Scan(RealFileSystem(), folder.Path("none.exe"));
  EXPECT_EQ(result.header_offsets, Offsets{});
  EXPECT_NE(result.end, ScanEnd::kComplete);
  EXPECT_EQ(result.error.kind, ErrorKind::kNotFound);
}

TEST(ScannerFailureTest, ReadFailingHalfWayKeepsWhatWasFound) {
  testing::MemoryFileSystem memory;
  Bytes file = Filler(3 * kBlockSize);
  PlaceHeader(file, 10);
  PlaceHeader(file, kBlockSize + 10);
  PlaceHeader(file, 2 * kBlockSize + 10);
  memory.files[kPath].bytes = file;
  memory.files[kPath].fail_reads_from = 2 * kBlockSize;
  RecordingProgress progress;
  const ScanResult result = Scan(memory, kPath, kBlockSize, Signatures(), &progress);
  EXPECT_EQ(result.header_offsets, (Offsets{10, kBlockSize + 10}));
  EXPECT_EQ(result.end, ScanEnd::kReadFailed);
}

TEST(ScannerFailureTest, FileShrinkingWhileReadEndsWithWhatWasFound) {
  testing::MemoryFileSystem memory;
  Bytes file = Filler(4 * kBlockSize);
  PlaceHeader(file, 10);
  PlaceHeader(file, 3 * kBlockSize + 10);
  memory.files[kPath].bytes = file;
  memory.files[kPath].shrink_after_reads = 1;
  const ScanResult result = Scan(memory, kPath);
  EXPECT_EQ(result.header_offsets, Offsets{10});
  EXPECT_EQ(result.end, ScanEnd::kReadFailed);
}

TEST(ScannerTest, ScanLeavesItsOpenFileToBeReadAgainAndTheBlockToBeUsedAgain) {
  testing::MemoryFileSystem memory;
  Bytes file = Filler(2 * kBlockSize);
  PlaceHeader(file, 0);
  PlaceHeader(file, kBlockSize);
  memory.files[kPath].bytes = file;
  std::unique_ptr<ReadableFile> open;
  ASSERT_TRUE(memory.OpenForReading(kPath, &open).ok());
  BlockBuffer block;
  ASSERT_EQ(ScanFile(*open, file.size(), Signatures(), block).end, ScanEnd::kComplete);
  std::uint8_t mz[2] = {};
  std::size_t got = 0;
  ASSERT_TRUE(open->ReadAt(kBlockSize, mz, 2, &got).ok());
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(mz[0], 'M') << "the same file, still readable";
  // A shorter file after a longer one, with the same block: nothing of the first is seen.
  const Bytes second = testing::Concat(testing::Image(300), testing::Image(300));
  memory.files[kPath].bytes = second;
  EXPECT_EQ(ScanFile(*open, second.size(), Signatures(), block).header_offsets, (Offsets{0, 300}));
}

// A file a listing gave as a plain file is opened before its length is taken; nothing a scan
// finds or reports may change for that.
struct ListedCase {
  const char* name;
  std::function<void(testing::MemoryFileSystem&)> prepare;
  std::size_t block_size;
};

void PrintTo(const ListedCase& c, std::ostream* os) { *os << c.name; }

void ExpectSameScan(const ScanResult& result, const ScanResult& expected) {
  EXPECT_EQ(result.header_offsets, expected.header_offsets);
  EXPECT_EQ(result.end, expected.end);
  EXPECT_EQ(result.error.kind, expected.error.kind);
  EXPECT_EQ(result.length, expected.length);
}

class ListedFileScanTest : public ::testing::TestWithParam<ListedCase> {};

TEST_P(ListedFileScanTest, GivesWhatAnyOtherScanGives) {
  testing::MemoryFileSystem plain;
  GetParam().prepare(plain);
  const ScanResult expected = Scan(plain, kPath, GetParam().block_size);
  testing::MemoryFileSystem listed;
  GetParam().prepare(listed);
  ExpectSameScan(Scan(listed, kPath, GetParam().block_size, Signatures(), nullptr, true), expected);
  EXPECT_EQ(listed.reads.size(), plain.reads.size());
}

constexpr std::size_t kSmallBlocks = 20000;

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedFileScanTest,
    ::testing::Values(ListedCase{"HeadersAndReReads",
                                 [](testing::MemoryFileSystem& m) {
                                   Bytes file = Filler(100000);
                                   PlaceHeader(file, 10);
                                   PlaceHeader(file, 19000);  // near a block's end: read again
                                   m.files[kPath].bytes = file;
                                 },
                                 kSmallBlocks},
                      ListedCase{"MissingFile", [](testing::MemoryFileSystem&) {}, kBlockSize},
                      ListedCase{"ReadFailingHalfWay",
                                 [](testing::MemoryFileSystem& m) {
                                   Bytes file = Filler(100000);
                                   PlaceHeader(file, 10);
                                   PlaceHeader(file, 70000);
                                   m.files[kPath].bytes = file;
                                   m.files[kPath].fail_reads_from = 60000;
                                 },
                                 kSmallBlocks},
                      ListedCase{"ShrinkingWhileRead",
                                 [](testing::MemoryFileSystem& m) {
                                   Bytes file = Filler(100000);
                                   PlaceHeader(file, 10);
                                   PlaceHeader(file, 90000);
                                   m.files[kPath].bytes = file;
                                   m.files[kPath].shrink_after_reads = 1;
                                 },
                                 kSmallBlocks}),
    [](const ::testing::TestParamInfo<ListedCase>& info) { return info.param.name; });

// The real file systems open a listed file before taking its length; whatever the path turns
// out to be, the outcome is that of any other scan. So too for a file opened by its name in a
// folder held open, as a walk opens it, listed or not.
TEST(ListedFileScanTest, PathsOnDiskGiveWhatAnyOtherScanGives) {
  testing::TempFolder folder;
  const NativeString joined =
      folder.Write("joined.exe", testing::Concat(testing::Image(5000), testing::Image(3000)));
  folder.Write("empty.exe", {});
  folder.MakeFolder("Folder");
  std::shared_ptr<OpenFolder> open;
  ASSERT_TRUE(OpenFolderByPath(folder.native(), &open).ok());
  const auto listed = [](const NativeString& path) {
    return Scan(RealFileSystem(), path, kBlockSize, Signatures(), nullptr, true);
  };
  for (const char* name : {"joined.exe", "empty.exe", "missing.exe", "Folder"}) {
    SCOPED_TRACE(name);
    const NativeString path = folder.Path(name);
    const ScanResult expected = Scan(RealFileSystem(), path);
    ExpectSameScan(listed(path), expected);
    for (const bool listing_says_plain_file : {false, true}) {
      BlockBuffer block;
      ExpectSameScan(
          ScanFileIn(*open, FromUtf8(name), listing_says_plain_file, Signatures(), block),
          expected);
    }
  }
  EXPECT_EQ(listed(joined).header_offsets, (Offsets{0, 5000}));
}

TEST(ScannerTest, ReadsARealFileOnDisk) {
  testing::TempFolder folder;
  const NativeString path =
      folder.Write("joined.exe", testing::Concat(testing::Image(5000), testing::Image(3000)));
  EXPECT_EQ(Scan(RealFileSystem(), path).header_offsets, (Offsets{0, 5000}));
}

// Two or more headers, or a lone one at 9 or later (its 1-based position has two digits).
TEST(BoundRuleTest, TwoHeadersOrALoneOneBeyondTheFirstNineBytes) {
  EXPECT_FALSE(IsBound(Offsets{}));
  EXPECT_FALSE(IsBound(Offsets{0}));
  EXPECT_FALSE(IsBound(Offsets{8}));
  EXPECT_TRUE(IsBound(Offsets{9}));
  EXPECT_TRUE(IsBound((Offsets{0, 4096})));
  EXPECT_TRUE(IsBound((Offsets{0, 1})));
}

}  // namespace
}  // namespace veridune
