// The pieces of a listed disk in their one order, and where each lies in the reports' words.
#include "filesystems/found_in_disk.h"

#include <gtest/gtest.h>

namespace veridune::filesystems {
namespace {

// Builds the 14 MiB disk both tests share: a volume with no known file system up to 1 MiB, ntfs
// from 1 to 9 MiB, fat16 from 9 to 12 MiB and a tail in no volume. The tests pick volumes, files
// and pieces by index, so adding or reordering entries here changes what those indexes mean.
DiskListing Listing() {
  DiskListing listing;
  listing.disk_size = 14 << 20;  // 2 MiB past the last volume, none between the first two
  listing.volumes = {{0, 1 << 20, "Cannot determine file system type", {}, 0, 0},
                     {1 << 20, 8 << 20, {}, "ntfs", 512, 4096},
                     {9 << 20, 3 << 20, {}, "fat16", 512, 2048}};
  ListedFile photo;
  photo.volume = 1;
  photo.meta = 64;
  photo.allocated = false;
  photo.path = "/docs/photo.jpg";
  photo.size = photo.initialized = 5000;
  // The run holds 3192 bytes more than the file's 5000, yet the table of expected pieces has no
  // slack for it: the file is deleted.
  photo.runs = {{0, 2 << 20, 8192, false}};
  ListedFile stream = photo;
  stream.meta = 65;
  stream.allocated = true;
  stream.path = "/a.txt";
  stream.stream = "hidden";
  // Size and volume come from photo. The run starts at 3145728, so the slack starts at 3145728 +
  // 5000 = 3150728 and is 8192 - 5000 = 3192 bytes long.
  stream.runs = {{0, 3 << 20, 8192, false}};
  ListedFile fat = stream;
  fat.volume = 2;
  fat.stream.clear();
  fat.path = "/B.EXE";
  fat.size = 4096;  // no slack: it ends with its cluster
  fat.runs = {{0, 10 << 20, 4096, false}};
  listing.files = {photo, stream, fat};
  listing.unallocated = {{1, 5 << 20, 4096}, {2, 11 << 20, 512}};
  return listing;
}

TEST(FoundInDiskTest, EachVolumeGivesItsFilesWithTheirSlackThenItsUnallocatedStretches) {
  const DiskListing listing = Listing();
  const std::vector<FoundInDisk> pieces = PiecesToScan(listing);
  const struct {
    const char* where;
    const char* area;
    std::uint64_t length;
  } expected[] = {
      {"volume at 0: raw at 0", "volume", 1 << 20},
      {"volume at 1048576, ntfs: /docs/photo.jpg (deleted)", "file", 5000},
      {"volume at 1048576, ntfs: /a.txt:hidden", "file", 5000},
      {"volume at 1048576, ntfs: slack of /a.txt:hidden at 3150728", "slack", 3192},
      {"volume at 1048576, ntfs: unallocated at 5242880", "unallocated", 4096},
      {"volume at 9437184, fat16: /B.EXE", "file", 4096},
      {"volume at 9437184, fat16: unallocated at 11534336", "unallocated", 512},
      {"unpartitioned at 12582912", "unpartitioned", 2 << 20},
  };
  // An assertion, because the loop uses the same index for both lists and would run past the table
  // if there were more pieces.
  ASSERT_EQ(pieces.size(), std::size(expected));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(DescribePiece(listing, pieces[i], 0), expected[i].where);
    EXPECT_STREQ(WithinOf(listing, pieces[i]).area, expected[i].area) << expected[i].where;
    EXPECT_EQ(pieces[i].content->length, expected[i].length) << expected[i].where;
  }
  // A header 100 bytes into a stretch is told at its place in the disk.
  EXPECT_EQ(DescribePiece(listing, pieces[4], 100),
            "volume at 1048576, ntfs: unallocated at 5242980");

  const Within raw = WithinOf(listing, pieces[0]);
  EXPECT_EQ(raw.volume, 0u);
  // The fields are tested for being set at all. The deleted file below differs: its allocated is
  // set, and is false.
  EXPECT_FALSE(raw.file_system || raw.path || raw.meta || raw.allocated);
  const Within deleted = WithinOf(listing, pieces[1]);
  EXPECT_EQ(deleted.volume, 1u << 20);
  EXPECT_EQ(deleted.file_system, "ntfs");
  EXPECT_EQ(deleted.path, "/docs/photo.jpg");
  EXPECT_EQ(deleted.meta, 64u);
  EXPECT_EQ(deleted.allocated, false);
  const Within slack = WithinOf(listing, pieces[3]);
  EXPECT_EQ(slack.path, "/a.txt:hidden");
  EXPECT_EQ(slack.meta, 65u);
  const Within unallocated = WithinOf(listing, pieces[4]);
  EXPECT_FALSE(unallocated.path || unallocated.meta || unallocated.allocated);
  // The tail lies in no volume, so its own start, 12 MiB, stands in the volume field.
  const Within gap = WithinOf(listing, pieces.back());
  EXPECT_EQ(gap.volume, 12u << 20);
  EXPECT_FALSE(gap.file_system || gap.path || gap.meta || gap.allocated);
  EXPECT_EQ(VolumeErrorText(listing.volumes[0]),
            "cannot read the file system at 0: Cannot determine file system type");
  EXPECT_EQ(VolumeErrorText(listing.volumes[1]), "");
}

TEST(FoundInDiskTest, AFileNotMappedIsGivenEmptyWithWhy) {
  DiskListing listing = Listing();
  listing.files[1].not_mapped = true;
  const std::vector<FoundInDisk> pieces = PiecesToScan(listing);
  ASSERT_EQ(pieces.size(), 7u);  // and no slack of it
  // The stream keeps its place after the raw volume and the photo, so an unmapped file still
  // appears in the order, with nothing to read.
  EXPECT_EQ(pieces[2].content->length, 0u);
  EXPECT_FALSE(NotMappedWhy(listing.files[1]).empty());
  EXPECT_TRUE(NotMappedWhy(listing.files[0]).empty());
}

}  // namespace
}  // namespace veridune::filesystems
