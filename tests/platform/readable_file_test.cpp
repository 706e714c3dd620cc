// The real file system's reads at an offset, in any order: the scanner reads a file from the
// start, goes back to a header near a block's end, and reads past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/file_system_double.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

TEST(ReadableFile, ReadsTheBytesAtEveryOffsetInAnyOrder) {
  testing::TempFolder folder;
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const NativeString path = folder.Write("data.bin", bytes);
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  ASSERT_TRUE(OpenPlainFile(RealFileSystem(), path, true, &file, &length).ok());
  ASSERT_EQ(length, bytes.size());

  struct Read {
    std::uint64_t offset;
    std::size_t n;
    std::size_t expected;
  };
  const Read reads[] = {
      {0, 100, 100},      {100, 100, 100},  // on from where the last read ended
      {50, 10, 10},       {60, 5, 5},       // back, then on
      {2990, 20, 10},     {2995, 5, 5},     // up to the end, then back before it
      {3000, 5, 0},       {4000, 5, 0},     // at and past the end
      {10, 3000, 2990},   {0, 0, 0},        // from near the start to the end; nothing
      {1500, 1500, 1500}, {1499, 1, 1},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(::testing::Message() << "offset " << read.offset << ", " << read.n << " bytes");
    std::vector<std::uint8_t> buffer(read.n + 1, 0xEE);
    std::size_t got = 99;
    ASSERT_TRUE(file->ReadAt(read.offset, buffer.data(), read.n, &got).ok());
    ASSERT_EQ(got, read.expected);
    for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], bytes[read.offset + i]) << i;
    EXPECT_EQ(buffer[read.n], 0xEE);
  }
}

// The length a scan reads to is the open file's: it follows the file as it grows, and stays
// with it when another file takes its name.
TEST(ReadableFile, LengthIsThatOfTheOpenFileNotOfItsPath) {
  testing::TempFolder folder;
  const NativeString path = folder.Write("data.bin", std::vector<std::uint8_t>(3000, 'a'));
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(RealFileSystem().OpenForReading(path, &file).ok());
  std::uint64_t length = 0;
  ASSERT_TRUE(file->Length(&length).ok());
  EXPECT_EQ(length, 3000u);
  {
    std::ofstream grow(std::filesystem::path(path), std::ios::binary | std::ios::app);
    grow << std::string(100, 'b');
  }
  ASSERT_TRUE(file->Length(&length).ok());
  EXPECT_EQ(length, 3100u);
  std::filesystem::rename(std::filesystem::path(path), folder.path() / "moved.bin");
  folder.Write("data.bin", std::vector<std::uint8_t>(10, 'c'));
  ASSERT_TRUE(file->Length(&length).ok());
  EXPECT_EQ(length, 3100u);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  ASSERT_TRUE(file->ReadAt(3099, &byte, 1, &got).ok());
  EXPECT_EQ(byte, 'b');
}

// A duplicate reads the very file the first reads, with a position of its own: the two read
// in turns at different places. Once the path leads to another file, a duplicate reads the
// first file still or is refused (Wine reopens by path), never reads the other.
TEST(ReadableFile, DuplicateReadsTheSameOpenFileFromAPositionOfItsOwn) {
  testing::TempFolder folder;
  std::vector<std::uint8_t> bytes(3000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const NativeString path = folder.Write("data.bin", bytes);
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(RealFileSystem().OpenForReading(path, &file).ok());
  std::unique_ptr<ReadableFile> copy;
  ASSERT_TRUE(file->Duplicate(&copy).ok());
  std::filesystem::rename(std::filesystem::path(path), folder.path() / "moved.bin");
  folder.Write("data.bin", std::vector<std::uint8_t>(10, 'c'));
  std::unique_ptr<ReadableFile> late;
  if (file->Duplicate(&late).ok()) {
    std::uint64_t late_length = 0;
    ASSERT_TRUE(late->Length(&late_length).ok());
    EXPECT_EQ(late_length, bytes.size()) << "a duplicate of another file";
  }
  std::uint64_t length = 0;
  ASSERT_TRUE(copy->Length(&length).ok());
  EXPECT_EQ(length, bytes.size());
  std::vector<std::uint8_t> buffer(500);
  std::size_t got = 0;
  for (const std::uint64_t at : {0u, 500u, 1000u, 1500u}) {
    ASSERT_TRUE(file->ReadAt(at, buffer.data(), 250, &got).ok());
    ASSERT_EQ(got, 250u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 250, bytes.begin() + at)) << at;
    ASSERT_TRUE(copy->ReadAt(2500 - at, buffer.data(), 500, &got).ok());
    ASSERT_EQ(got, 500u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + (2500 - at))) << at;
  }
  copy.reset();  // the first goes on alone
  ASSERT_TRUE(file->ReadAt(2999, buffer.data(), 5, &got).ok());
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(buffer[0], bytes[2999]);
}

// Files in memory, and a device: one that FileLength calls no plain file but that would open.
class WithADevice : public testing::FileSystemWrapper {
 public:
  explicit WithADevice(testing::MemoryFileSystem& memory) : FileSystemWrapper(memory) {}
  std::vector<std::string> calls;

  SystemError FileLength(const NativeString& path, std::uint64_t* length) override {
    calls.push_back("length " + ToUtf8(path));
    if (path == VERIDUNE_NATIVE("device")) return SystemError::NotRegularFile();
    return FileSystemWrapper::FileLength(path, length);
  }
  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    calls.push_back("open " + ToUtf8(path));
    return FileSystemWrapper::OpenForReading(path, file);
  }
  SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) override {
    calls.push_back("disk " + ToUtf8(path));
    return FileSystemWrapper::OpenDisk(path, file);
  }
};

TEST(OpenPlainFileTest, OpensAListedFileAtOnceAndAnyOtherPathOnlyWhenItIsAPlainFile) {
  struct Case {
    const char* path;
    bool listed;
    std::vector<std::string> calls;
    ErrorKind error;
  };
  const Case cases[] = {
      {"file.bin", true, {"open file.bin"}, ErrorKind::kNone},
      {"file.bin", false, {"length file.bin", "open file.bin"}, ErrorKind::kNone},
      {"device", false, {"length device"}, ErrorKind::kNotRegular},
      // A listed file whose open fails is told of as any path is.
      {"gone.bin", true, {"open gone.bin", "length gone.bin"}, ErrorKind::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.listed ? ", listed" : ""));
    testing::MemoryFileSystem memory;
    memory.files[VERIDUNE_NATIVE("file.bin")].bytes = {'M', 'Z', 0, 0, 0};
    memory.files[VERIDUNE_NATIVE("device")].bytes = {1, 2, 3};
    WithADevice file_system(memory);
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    const SystemError error =
        OpenPlainFile(file_system, FromUtf8(c.path), c.listed, &file, &length);
    EXPECT_EQ(file_system.calls, c.calls);
    EXPECT_EQ(error.kind, c.error);
    EXPECT_EQ(file != nullptr, error.ok());
    if (error.ok()) {
      EXPECT_EQ(length, 5u);
    }
  }
}

// A path the user named may be a disk too: asked for as one only once the plain file's way
// says it is not a plain file, and opened only if it is one. Any other device stays unopened.
TEST(OpenNamedFileTest, OpensAPlainFileOrADiskAndNoOtherDevice) {
  struct Case {
    const char* path;
    std::vector<std::string> calls;
    ErrorKind error;
    std::uint64_t length;
  };
  const Case cases[] = {
      {"file.bin", {"length file.bin", "open file.bin"}, ErrorKind::kNone, 5},
      {"disk", {"length disk", "disk disk"}, ErrorKind::kNone, 7},
      {"device", {"length device", "disk device"}, ErrorKind::kNotRegular, 0},
      {"gone.bin", {"length gone.bin"}, ErrorKind::kNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::MemoryFileSystem memory;
    memory.files[VERIDUNE_NATIVE("file.bin")].bytes = {'M', 'Z', 0, 0, 0};
    memory.files[VERIDUNE_NATIVE("device")].bytes = {1, 2, 3};
    memory.files[VERIDUNE_NATIVE("disk")].bytes = {1, 2, 3, 4, 5, 6, 7};
    memory.files[VERIDUNE_NATIVE("disk")].disk = true;
    WithADevice file_system(memory);
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    const SystemError error = OpenNamedFile(file_system, FromUtf8(c.path), &file, &length);
    EXPECT_EQ(file_system.calls, c.calls);
    EXPECT_EQ(error.kind, c.error);
    EXPECT_EQ(file != nullptr, error.ok());
    if (error.ok()) {
      EXPECT_EQ(length, c.length);
    }
  }
  // Found by a walk, a disk is refused as any device is.
  testing::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("disk")].bytes = {1};
  memory.files[VERIDUNE_NATIVE("disk")].disk = true;
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  EXPECT_EQ(OpenPlainFile(memory, VERIDUNE_NATIVE("disk"), false, &file, &length).kind,
            ErrorKind::kNotRegular);
}

// The real file systems take no plain file, folder or other device for a disk.
TEST(OpenNamedFileTest, TheSystemsOpenNothingButADiskAsOne) {
  testing::TempFolder folder;
  const NativeString file = folder.Write("data.bin", {1, 2, 3});
#ifdef _WIN32
  const std::vector<NativeString> not_disks = {file, folder.native(), L"\\\\.\\NUL",
                                               L"\\\\.\\PhysicalDrive", L"\\\\.\\C:\\"};
#else
  const std::vector<NativeString> not_disks = {file, folder.native(), "/dev/null"};
#endif
  for (const NativeString& path : not_disks) {
    std::unique_ptr<ReadableFile> opened;
    EXPECT_EQ(RealFileSystem().OpenDisk(path, &opened).kind, ErrorKind::kNotRegular)
        << ToUtf8(path);
    EXPECT_EQ(opened, nullptr);
  }
#ifdef _WIN32
  // A volume named is no folder, and no plain file: only a disk.
  std::uint64_t length = 0;
  EXPECT_EQ(RealFileSystem().FileLength(L"\\\\.\\C:", &length).kind, ErrorKind::kNotRegular);
  FolderId id;
  EXPECT_TRUE(RealFileSystem().IdentifyFolder(L"\\\\.\\C:\\", &id).failed());
#endif
}

}  // namespace
}  // namespace veridune
