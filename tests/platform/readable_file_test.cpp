// The real file system's reads at an offset, in any order: the scanner reads a file from the
// start, goes back to a header near a block's end, and reads past the end.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace veridune
