// A piece of a disk image as the CLI takes it: the name its split or carve is given stays one
// name inside the output folder whatever the file system calls the file, and the rule it is
// listed by.
#include "cli/disk_pieces.h"

#include <gtest/gtest.h>

#include "search/native_path.h"

namespace veridune::cli {
namespace {

// Unclaimed bytes from disk_offset on.
filesystems::FoundInDisk Unallocated(std::uint64_t disk_offset) {
  filesystems::FoundInDisk stretch;
  stretch.area = filesystems::Area::kUnallocated;
  stretch.disk_offset = disk_offset;
  return stretch;
}

DiskPiece FileNamed(const std::string& path) {
  auto disk = std::make_shared<filesystems::OpenedDisk>();
  filesystems::ListedVolume volume;
  volume.length = 1 << 20;
  volume.file_system = "ext4";
  disk->listing.volumes.push_back(volume);
  filesystems::ListedFile file;
  file.path = path;
  disk->listing.files.push_back(file);
  DiskPiece piece{disk, {}};
  piece.piece.area = filesystems::Area::kFile;
  piece.piece.file = 0;
  return piece;
}

TEST(DiskPiecesTest, ASplitsNameIsOneNameWhateverTheFileIsCalled) {
  struct Case {
    std::string path;
    std::string name;
  };
  for (const Case& c : {Case{"/docs/photo.jpg", "disk_E01_photo.jpg"}, Case{"/a/..", "disk_E01_.."},
                        Case{"/a\\..\\..\\evil.exe", "disk_E01_a_.._.._evil.exe"},
                        Case{"/x:stream\x1b[2J", "disk_E01_x_stream_[2J"}}) {
    SCOPED_TRACE(c.path);
    const NativeString name =
        PieceSourceName(JoinPath(FromUtf8("images"), FromUtf8("disk.E01")), FileNamed(c.path));
    EXPECT_EQ(name, FromUtf8(c.name));
    EXPECT_EQ(FileNameOf(name), name);
  }
  DiskPiece stretch = FileNamed("/a");
  stretch.piece = Unallocated(51380224);
  EXPECT_EQ(PieceSourceName(FromUtf8("disk.img"), stretch),
            FromUtf8("disk_img_unallocated_51380224"));
}

TEST(DiskPiecesTest, AFileIsListedByThePlainRuleAndUnclaimedSpaceByAnyHeader) {
  ScanResult ordinary;
  ordinary.header_offsets = {0};
  DiskPiece file = FileNamed("/setup.exe");
  EXPECT_FALSE(PieceListed(file, ordinary));
  DiskPiece stretch = file;
  stretch.piece = Unallocated(4096);
  EXPECT_TRUE(PieceListed(stretch, ordinary));
  ScanResult none;
  EXPECT_FALSE(PieceListed(stretch, none));
}

}  // namespace
}  // namespace veridune::cli
