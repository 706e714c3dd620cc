// The lister's bytes parsed as hostile input: what the writer wrote comes back, a listing cut
// anywhere keeps exactly the volumes read to their end, and a record that breaks the rules
// costs its volume, never a read outside the disk.
#include "filesystems/listing_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "filesystems/listing_format.h"
#include "filesystems/listing_writer.h"

namespace veridune::filesystems {
namespace {

// 1 MiB, or 1048576 bytes. Volume 1 starts at 65536 and runs to the end, so a run is valid only
// between those two offsets.
constexpr std::uint64_t kDisk = 1 << 20;

// A file of volume 1 whose initialized part is its whole size. The callers change single fields
// afterwards to get a deleted, resident or misplaced file.
ListedFile File(std::string path, std::vector<DiskRun> runs, std::uint64_t size) {
  ListedFile file;
  file.volume = 1;
  file.meta = 40;
  file.path = std::move(path);
  file.size = file.initialized = size;
  file.runs = std::move(runs);
  return file;
}

// Volume 0 has no file system; volume 1 (at 64 KiB) a deleted file, a resident stream, a file
// of more runs than one record holds and an unallocated stretch.
std::string Sample(const std::function<void(ListingWriter&)>& in_volume_1 = nullptr) {
  // The order matters: the disk comes first, then the volumes, then each volume's records closed
  // by its VolumeDone. A volume without that last record counts as not read to its end.
  ListingWriter writer;
  writer.Disk(kDisk, "raw");
  writer.Volumes({{0, 65536, {}, {}, 0, 0}, {65536, kDisk - 65536, {}, {}, 0, 0}});
  writer.VolumeError(0, "Cannot determine file system type");
  writer.VolumeDone(0);
  writer.FileSystem(1, "fat16", 512, 2048);
  ListedFile deleted = File("/docs/old.exe", {{0, 70000, 4096, false}}, 3000);
  deleted.allocated = false;
  writer.File(deleted);
  ListedFile stream = File("/a.txt", {}, 5);
  stream.stream = "hidden";
  stream.resident = true;
  stream.resident_bytes = {'h', 'e', 'l', 'l', 'o'};
  writer.File(stream);
  std::vector<DiskRun> many;
  for (std::uint64_t i = 0; i < kMostRunsPerRecord + 10; ++i) {
    // Each run covers 512 of every 1024 file bytes, so file offsets rise with gaps between them.
    // The modulo keeps disk offsets below 65536 + 512 * 512 = 327680, inside volume 1, however
    // many runs a record holds. Runs 3, 10, 17 and so on are sparse.
    many.push_back({i * 1024, 65536 + (i % 512) * 512, 512, i % 7 == 3});
  }
  writer.File(File("/many", many, (kMostRunsPerRecord + 10) * 1024));
  // The hook writes after three good files and before volume 1 is closed, so a bad record meets a
  // volume that already has content to lose.
  if (in_volume_1) in_volume_1(writer);
  writer.Unallocated(1, 200000, 8192);
  writer.VolumeDone(1);
  writer.End();
  return writer.Take();
}

TEST(ListingReaderTest, WhatTheWriterWroteComesBack) {
  const DiskListing listing = ParseListing(Sample(), kDisk, "");
  ASSERT_EQ(listing.volumes.size(), 2u);
  EXPECT_EQ(listing.image_type, "raw");
  EXPECT_EQ(listing.volumes[0].error, "Cannot determine file system type");
  EXPECT_EQ(listing.volumes[1].error, "");
  EXPECT_EQ(listing.volumes[1].file_system, "fat16");
  EXPECT_EQ(listing.volumes[1].cluster_size, 2048u);
  ASSERT_EQ(listing.files.size(), 3u);
  EXPECT_FALSE(listing.files[0].allocated);
  EXPECT_EQ(listing.files[0].path, "/docs/old.exe");
  EXPECT_EQ(listing.files[0].runs.size(), 1u);
  EXPECT_EQ(listing.files[1].stream, "hidden");
  EXPECT_EQ(listing.files[1].resident_bytes, (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  // The runs were split over several records and must come back as one file, complete and in
  // order. The last one checks the tail of the final record.
  ASSERT_EQ(listing.files[2].runs.size(), kMostRunsPerRecord + 10);
  EXPECT_TRUE(listing.files[2].runs[3].sparse);
  EXPECT_EQ(listing.files[2].runs.back().file_offset, (kMostRunsPerRecord + 9) * 1024);
  ASSERT_EQ(listing.unallocated.size(), 1u);
  EXPECT_EQ(listing.unallocated[0].disk_offset, 200000u);
}

TEST(ListingReaderTest, AListingCutAnywhereKeepsTheVolumesReadToTheirEnd) {
  const std::string bytes = Sample();
  // The record that closes volume 0: a type byte 8, a length of 4 in four bytes, low byte first,
  // and the volume number 0. The explicit count of 9 is needed because the literal holds zero
  // bytes, at which the string would otherwise stop.
  const std::size_t volume_0_done = bytes.find(std::string("\x08\x04\0\0\0\0\0\0\0", 9));
  ASSERT_NE(volume_0_done, std::string::npos);
  // Tries each cut up to 64 bytes, then steps of 2, 3 and more, so the early records are cut at
  // every byte while the long run records stay quick to test. The complete listing is never
  // reached.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 64) {
    const DiskListing listing = ParseListing(bytes.substr(0, cut), kDisk, "killed");
    ASSERT_FALSE(listing.volumes.empty()) << cut;
    std::uint64_t covered = 0;
    for (const ListedVolume& volume : listing.volumes) covered += volume.length;
    // Wherever the cut falls, even at 0 bytes, the volumes together still cover the whole disk, so
    // no part of it goes unscanned.
    EXPECT_EQ(covered, kDisk) << cut;
    EXPECT_FALSE(listing.volumes.back().error.empty()) << cut;
    EXPECT_TRUE(listing.files.empty()) << cut;  // volume 1 is never done before the end
    // Past the 9 bytes of that record volume 0 is finished and keeps its own error. Only volume 1
    // takes the reason the lister ended.
    if (cut > volume_0_done + 9) {
      ASSERT_EQ(listing.volumes.size(), 2u);
      EXPECT_EQ(listing.volumes[0].error, "Cannot determine file system type") << cut;
      EXPECT_EQ(listing.volumes[1].error, "killed") << cut;
    }
  }
}

// One record that breaks a rule, written into volume 1 by hand.
struct Fault {
  const char* name;
  std::function<void(ListingWriter&)> write;
};

TEST(ListingReaderTest, ARecordThatBreaksTheRulesCostsItsVolume) {
  const Fault faults[] = {
      {"a run past the volume",
       [](ListingWriter& w) {
         // Starts inside the volume but ends 412 bytes past the disk.
         w.File(File("/x", {{0, kDisk - 100, 512, false}}, 512));
       }},
      {"a run before the volume",
       [](ListingWriter& w) {
         // Offset 100 is on the disk but in volume 0, so a check against the disk's bounds alone
         // would let it pass.
         w.File(File("/x", {{0, 100, 512, false}}, 512));
       }},
      {"runs out of order",
       [](ListingWriter& w) {
         // Both runs lie inside the volume; only their file offsets go backwards.
         w.File(File("/x", {{4096, 70000, 512, false}, {0, 80000, 512, false}}, 8192));
       }},
      {"a run whose end wraps",
       [](ListingWriter& w) {
         // The end wraps: 2^64 - 11 + 512 comes out as 501, which looks harmless to a check that
         // adds before it compares.
         w.File(File("/x", {{~0ull - 10, 70000, 512, false}}, 512));
       }},
      {"a path not from the root", [](ListingWriter& w) { w.File(File("x", {}, 0)); }},
      {"a file of another volume",
       [](ListingWriter& w) {
         ListedFile file = File("/x", {}, 0);
         file.volume = 0;
         w.File(file);
       }},
      {"a second file system", [](ListingWriter& w) { w.FileSystem(1, "ntfs", 512, 512); }},
      {"unallocated past the volume", [](ListingWriter& w) { w.Unallocated(1, kDisk - 10, 512); }},
  };
  for (const Fault& fault : faults) {
    const DiskListing listing = ParseListing(Sample(fault.write), kDisk, "");
    ASSERT_EQ(listing.volumes.size(), 2u) << fault.name;
    EXPECT_EQ(listing.volumes[0].error, "Cannot determine file system type") << fault.name;
    // Compares only the beginning, so the wording for each broken rule stays free to change.
    EXPECT_EQ(listing.volumes[1].error.rfind("the listing is damaged: ", 0), 0u)
        << fault.name << ": " << listing.volumes[1].error;
    // The three good files read before the fault go too, and so does the stretch written after it:
    // a volume is kept whole or not at all.
    EXPECT_TRUE(listing.files.empty()) << fault.name;
    EXPECT_TRUE(listing.unallocated.empty()) << fault.name;
  }
}

TEST(ListingReaderTest, BytesThatAreNoListingMakeTheDiskOneVolumeReadRaw) {
  std::string wrong_length = Sample();
  // Skips the 5 bytes of magic and version and the 5 of the record's type and length. Flipping the
  // lowest bit turns 1048576 into 1048577.
  wrong_length[5 + 5] ^= 1;  // the disk's length, first byte
  std::string long_record = Sample();
  // The highest byte of the four-byte length, which makes the record claim about 2 GiB.
  long_record[5 + 1 + 3] = 0x7f;  // the first record's length
  const std::pair<std::string, std::string> cases[] = {
      {"", "the listing ends early"},
      {"VDFL\x02", "the lister speaks another protocol"},
      {"XXXX\x01", "the lister speaks another protocol"},
      {wrong_length,
       "the listing is damaged: the lister sees a disk of 1048577 bytes, the "
       "image holds 1048576"},
      {long_record, "the listing is damaged: a record is too long"},
      {std::string("VDFL\x01\x09\0\0\0\0", 10),
       "the listing is damaged: it does not begin with the disk"},
  };
  for (const auto& [bytes, why] : cases) {
    const DiskListing listing = ParseListing(bytes, kDisk, "");
    ASSERT_EQ(listing.volumes.size(), 1u) << why;
    // The reason the lister ended, when there is one, replaces what the parser found wrong.
    EXPECT_EQ(ParseListing(bytes, kDisk, "killed").volumes[0].error, "killed");
    EXPECT_EQ(listing.volumes[0].offset, 0u);
    EXPECT_EQ(listing.volumes[0].length, kDisk);
    EXPECT_EQ(listing.volumes[0].error, why);
  }
}

TEST(ListingReaderTest, ASizeNoVolumeCouldMeanIsNotRead) {
  const DiskListing listing =
      ParseListing(Sample([](ListingWriter& w) {
                     w.File(File("/huge", {{0, 70000, 512, false}}, 1ull << 60));
                   }),
                   kDisk, "");
  // Unlike a broken rule, an absurd size costs only the file itself: it is listed after Sample's
  // three, marked as not mapped, and the volume keeps the others.
  ASSERT_EQ(listing.files.size(), 4u);
  EXPECT_TRUE(listing.files[3].not_mapped);
  EXPECT_FALSE(listing.files[2].not_mapped);
}

}  // namespace
}  // namespace veridune::filesystems
