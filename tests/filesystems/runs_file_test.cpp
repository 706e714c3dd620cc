// A file inside a disk read through its runs: every byte where its runs put it, zeros in gaps,
// sparse runs and past the initialized size, at any offset and read size; its slack where its
// last cluster lies.
#include "filesystems/runs_file.h"

#include <gtest/gtest.h>

#include "detect/bytes_file.h"

namespace veridune::filesystems {
namespace {

std::vector<std::uint8_t> Disk() {
  std::vector<std::uint8_t> disk(8192);
  // Because 7 is odd, the values of any 256 neighbouring bytes all differ, so a read that is off
  // by a few bytes cannot match by chance.
  for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return disk;
}

// The bytes the content means, built byte by byte from its description.
std::vector<std::uint8_t> Expected(const Content& content, const std::vector<std::uint8_t>& disk) {
  // Starting from zeros covers gaps, sparse runs and the part past the initialized size at once;
  // the loop only fills in what really comes from the disk.
  std::vector<std::uint8_t> bytes(content.length, 0);
  for (std::uint64_t i = 0; i < content.zeros_from && i < content.length; ++i) {
    for (const DiskRun& run : content.runs) {
      if (i >= run.file_offset && i < run.file_offset + run.length && !run.sparse) {
        // For byte 2000 in the run {1800, 100, 2000}, this is disk[100 + 200], the disk[300] that
        // the first test checks by hand.
        bytes[i] = disk[run.disk_offset + (i - run.file_offset)];
      }
    }
  }
  return bytes;
}

// Reads from the offset to the end of the file. It moves on by what was got, not by the step, so a
// reader may stop short at the edge of a run; only a read of nothing ends the loop.
std::vector<std::uint8_t> ReadAll(ReadableFile& file, std::uint64_t offset, std::size_t step) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> buffer(step);
  for (;;) {
    std::size_t got = 0;
    EXPECT_TRUE(file.ReadAt(offset, buffer.data(), step, &got).ok());
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    offset += got;
  }
}

TEST(RunsFileTest, EveryByteIsWhereTheRunsPutItAtAnyOffsetAndReadSize) {
  const std::vector<std::uint8_t> disk = Disk();
  ListedFile file;
  file.size = 3000;
  // The last run maps bytes up to 3800, but those from 2900 to 2999 must still read as zeros, and
  // nothing past 3000 may be read at all.
  file.initialized = 2900;
  // Out of the disk's order (fragmented), a gap at 1000, a sparse run, a tail past the size.
  file.runs = {{0, 4096, 512, false},
               {512, 1024, 488, false},
               {1200, 0, 600, true},
               {1800, 100, 2000, false}};
  auto content = std::make_shared<Content>(FileContent(file));
  const std::vector<std::uint8_t> expected = Expected(*content, disk);
  ASSERT_EQ(expected.size(), 3000u);
  // Three values worked out by hand check the helper itself: the first run, the run after the
  // sparse one, and a byte past the initialized size.
  EXPECT_EQ(expected[0], disk[4096]);
  EXPECT_EQ(expected[2000], disk[300]);
  EXPECT_EQ(expected[2950], 0);
  BytesFile bytes(disk.data(), disk.size());
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(bytes.Duplicate(&copy).ok());
  auto reader = OpenContent(std::move(copy), content);
  std::uint64_t length = 0;
  ASSERT_TRUE(reader->Length(&length).ok());
  EXPECT_EQ(length, 3000u);
  // The first run ends at 512, so 511 and 512 fall just short of that edge and right on it, while
  // 4096 asks for more than the whole file.
  for (std::size_t step : {1, 7, 511, 512, 4096}) {
    // These offsets are the last bytes before a change: 511 of the first run, 999 before the gap,
    // 1799 of the sparse run and 2999 of the file.
    for (std::uint64_t from : {0, 1, 511, 999, 1799, 2999}) {
      const std::vector<std::uint8_t> read = ReadAll(*reader, from, step);
      EXPECT_EQ(read, std::vector<std::uint8_t>(
                          expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end()))
          << "step " << step << " from " << from;
    }
  }
  std::unique_ptr<ReadableFile> second;
  ASSERT_TRUE(reader->Duplicate(&second).ok());
  EXPECT_EQ(ReadAll(*second, 0, 1000), expected);
}

TEST(RunsFileTest, ResidentBytesPastTheirInitializedSizeReadAsZeros) {
  ListedFile file;
  file.resident = true;
  file.resident_bytes = {1, 2, 3, 4, 5};
  file.size = 5;
  file.initialized = 3;
  const std::vector<std::uint8_t> disk = Disk();
  BytesFile bytes(disk.data(), disk.size());
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(bytes.Duplicate(&copy).ok());
  auto reader = OpenContent(std::move(copy), std::make_shared<Content>(FileContent(file)));
  // Reads of two bytes make the second one cross the initialized size at 3, so it must return a
  // real 4th-place zero beside the 3.
  EXPECT_EQ(ReadAll(*reader, 0, 2), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
}

TEST(RunsFileTest, ADiskShorterThanTheRunsSayFailsTheRead) {
  const std::vector<std::uint8_t> disk = Disk();
  BytesFile bytes(disk.data(), 4000);
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(bytes.Duplicate(&copy).ok());
  // The stretch ends at 5000 and the disk at 4000, so only part of the read could be served.
  auto reader = OpenContent(std::move(copy), std::make_shared<Content>(StretchContent(3000, 2000)));
  std::vector<std::uint8_t> buffer(2000);
  std::size_t got = 0;
  EXPECT_TRUE(reader->ReadAt(0, buffer.data(), buffer.size(), &got).failed());
  // A short count would pass for the end of the file, so a failed read has to report no bytes at
  // all.
  EXPECT_EQ(got, 0u);
}

TEST(RunsFileTest, SlackIsTheRestOfTheLastClusterWhereverItsRunsPutIt) {
  ListedVolume volume;
  volume.cluster_size = 2048;
  ListedFile file;
  file.size = 4200;  // its last cluster is [4096, 6144): in two runs
  file.runs = {{0, 100000, 4608, false}, {4608, 300000, 1536, false}, {6144, 50000, 2048, false}};
  // The slack runs from 4200 to 6144. The first run holds 4608 - 4200 = 408 bytes of it and the
  // second the other 1536; the third run starts at 6144, past the last cluster, and adds nothing.
  std::vector<UnclaimedStretch> slack = SlackOf(file, volume);
  ASSERT_EQ(slack.size(), 2u);
  EXPECT_EQ(slack[0].disk_offset, 100000u + 4200);
  EXPECT_EQ(slack[0].length, 408u);
  EXPECT_EQ(slack[1].disk_offset, 300000u);
  EXPECT_EQ(slack[1].length, 1536u);

  // 100000 + 4608 is 104608, so the second run goes on where the first ends and the two pieces
  // must come back joined as one of 1944 bytes.
  file.runs = {{0, 100000, 4608, false}, {4608, 104608, 1536, false}};  // one stretch on disk
  slack = SlackOf(file, volume);
  ASSERT_EQ(slack.size(), 1u);
  EXPECT_EQ(slack[0].length, 6144u - 4200);

  // Three files without slack: one that ends exactly on a cluster edge (4096 = 2 * 2048), one that
  // is no longer allocated, and one whose last cluster is sparse and so has no place on the disk.
  ListedFile whole = file;
  whole.size = 4096;
  ListedFile deleted = file;
  deleted.allocated = false;
  ListedFile sparse = file;
  sparse.runs = {{0, 100000, 4096, false}, {4096, 0, 2048, true}};
  for (const ListedFile& none : {whole, deleted, sparse})
    EXPECT_TRUE(SlackOf(none, volume).empty());
}

}  // namespace
}  // namespace veridune::filesystems
