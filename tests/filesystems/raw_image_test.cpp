// A split raw image: its segments found by their names, read as one disk across their edges.
#include "filesystems/raw_image.h"

#include <gtest/gtest.h>

#include "tests/support/memory_file_system.h"

namespace veridune::filesystems {
namespace {

using veridune::testing::MemoryFileSystem;

TEST(RawImageTest, SegmentsFollowByNumberAndReadAsOneDisk) {
  MemoryFileSystem file_system;
  file_system.AddFolder(FromUtf8("/i"));
  std::vector<std::uint8_t> whole;
  // The sizes sum to 5225 bytes. The empty .009 must neither end the chain of segments nor look
  // like the end of the disk when a read reaches it.
  const std::size_t sizes[] = {1000, 0, 3000, 10, 500, 700, 1, 2, 3, 4, 5};  // .008 .. .018
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<std::uint8_t> bytes(sizes[i]);
    // Each segment starts its pattern from the bytes before it, modulo 256: .008 starts at 0, .010
    // at 200 (1000 * 13) and .011 at 32, so segments joined in the wrong order would show.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(whole.size() * 13 + (&b - bytes.data()));
    whole.insert(whole.end(), bytes.begin(), bytes.end());
    char name[32];
    std::snprintf(name, sizeof name, "/i/disk.%03zu", i + 8);
    file_system.AddFile(FromUtf8(name), bytes);
  }
  file_system.AddFile(FromUtf8("/i/disk.020"), {1, 2, 3});  // after a missing one: not a segment
  const std::vector<NativeString> segments = RawSegments(file_system, FromUtf8("/i/disk.008"));
  ASSERT_EQ(segments.size(), std::size(sizes));
  EXPECT_EQ(segments[2], FromUtf8("/i/disk.010"));
  std::unique_ptr<ReadableFile> disk;
  std::uint64_t length = 0;
  ASSERT_TRUE(OpenRawImage(file_system, segments, &disk, &length).ok());
  EXPECT_EQ(length, whole.size());
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(disk->Duplicate(&copy).ok());
  // A step of 1000 ends its first read exactly on the edge of .008, 333 straddles edges, and 8192
  // asks for more than the whole disk holds.
  for (std::size_t step : {1, 333, 1000, 8192}) {
    std::vector<std::uint8_t> read;
    std::vector<std::uint8_t> buffer(step);
    for (std::uint64_t at = 0;;) {
      std::size_t got = 0;
      ASSERT_TRUE(copy->ReadAt(at, buffer.data(), step, &got).ok());
      if (got == 0) break;
      read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
      at += got;
    }
    EXPECT_EQ(read, whole) << step;
  }
  // Each of these yields one segment: .021 does not follow .020, .999 is the last three-digit
  // number, and the other two names carry no number to count from.
  for (const char* single : {"/i/disk.020", "/i/disk.999", "/i/image", "/i/disk."}) {
    EXPECT_EQ(RawSegments(file_system, FromUtf8(single)).size(), 1u) << single;
  }
}

}  // namespace
}  // namespace veridune::filesystems
