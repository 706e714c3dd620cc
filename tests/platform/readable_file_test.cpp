// The real file system's reads at an offset, in any order: the scanner reads a file from the
// start, goes back to a header near a block's end, and reads past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/file_system.h"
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

}  // namespace
}  // namespace veridune
