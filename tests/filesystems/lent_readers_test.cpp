// A disk's readers lent to its pieces: each reads the disk's bytes, none is made before a
// read needs it, one that came back is lent again rather than made anew, two pieces read at
// once never share one, and a reader that could not be made fails the read that needed it.
#include "filesystems/lent_readers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace veridune::filesystems {
namespace {

// The disk's bytes, and every reader made of it: how many, which read where, and whether two
// threads ever read through one at once.
struct DiskDouble {
  std::vector<std::uint8_t> bytes;
  std::atomic<int> made = 0;
  bool refuse_duplicates = false;
  std::mutex mutex;
  std::vector<std::pair<int, std::uint64_t>> reads;  // (reader, offset)
  std::atomic<int> shared_reads = 0;
};

class DoubleReader final : public ReadableFile {
 public:
  DoubleReader(DiskDouble& disk, int id) : disk_(disk), id_(id) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    if (busy_.exchange(true)) ++disk_.shared_reads;
    *got = offset >= disk_.bytes.size() ? 0 : std::min(n, disk_.bytes.size() - offset);
    if (*got > 0) std::memcpy(buffer, disk_.bytes.data() + offset, *got);
    {
      std::lock_guard<std::mutex> hold(disk_.mutex);
      disk_.reads.emplace_back(id_, offset);
    }
    busy_ = false;
    return SystemError::Ok();
  }
  SystemError Length(std::uint64_t* length) override {
    *length = disk_.bytes.size();
    return SystemError::Ok();
  }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    if (disk_.refuse_duplicates) return {ErrorKind::kOther, "too many open files"};
    *copy = std::make_unique<DoubleReader>(disk_, ++disk_.made);
    return SystemError::Ok();
  }

 private:
  DiskDouble& disk_;
  const int id_;
  std::atomic<bool> busy_ = false;
};

std::unique_ptr<ReadableFile> Lend(DiskDouble& disk) {
  disk.bytes.resize(100000);
  for (std::size_t i = 0; i < disk.bytes.size(); ++i) {
    disk.bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  }
  return LendingReaders(std::make_unique<DoubleReader>(disk, 0));
}

std::unique_ptr<ReadableFile> Duplicate(ReadableFile& file) {
  std::unique_ptr<ReadableFile> copy;
  EXPECT_TRUE(file.Duplicate(&copy).ok());
  return copy;
}

// Reads n bytes at offset and checks they are the disk's.
void ReadsTheDisk(ReadableFile& file, DiskDouble& disk, std::uint64_t offset, std::size_t n) {
  std::vector<std::uint8_t> buffer(n);
  std::size_t got = 0;
  ASSERT_TRUE(file.ReadAt(offset, buffer.data(), n, &got).ok());
  const std::size_t expected =
      offset >= disk.bytes.size() ? 0 : std::min<std::size_t>(n, disk.bytes.size() - offset);
  ASSERT_EQ(got, expected);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                         disk.bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
}

TEST(LentReadersTest, APieceDoneGivesItsReaderToTheNextAndOnlyAReadMakesOne) {
  DiskDouble disk;
  std::unique_ptr<ReadableFile> lending = Lend(disk);
  {
    std::vector<std::unique_ptr<ReadableFile>> unread;
    for (int i = 0; i < 50; ++i) unread.push_back(Duplicate(*lending));
    EXPECT_EQ(disk.made, 0);  // none read
  }
  for (std::uint64_t offset : {0ull, 4095ull, 99990ull, 100000ull, 250000ull}) {
    std::unique_ptr<ReadableFile> piece = Duplicate(*lending);
    ReadsTheDisk(*piece, disk, offset, 20000);
    // A duplicate of a piece is one more piece of the same disk (a part of a long piece).
    std::unique_ptr<ReadableFile> part = Duplicate(*piece);
    ReadsTheDisk(*part, disk, offset / 2, 3000);
    std::uint64_t length = 0;
    ASSERT_TRUE(part->Length(&length).ok());
    EXPECT_EQ(length, disk.bytes.size());
  }
  EXPECT_EQ(disk.made, 2);  // a piece and its part at a time, each time the same two
}

TEST(LentReadersTest, PiecesReadAtOnceEachHaveAReaderOfTheirOwn) {
  DiskDouble disk;
  std::unique_ptr<ReadableFile> lending = Lend(disk);
  std::vector<std::unique_ptr<ReadableFile>> pieces;
  for (int i = 0; i < 5; ++i) {
    pieces.push_back(Duplicate(*lending));
    ReadsTheDisk(*pieces.back(), disk, static_cast<std::uint64_t>(i), 10);
  }
  for (int i = 0; i < 5; ++i) ReadsTheDisk(*pieces[i], disk, 1000 + i, 10);
  std::set<int> readers;
  for (const auto& [reader, offset] : disk.reads) {
    readers.insert(reader);
    // The same piece, the same reader, from its first read on.
    for (const auto& [other, other_offset] : disk.reads) {
      if (other_offset == offset + 1000) {
        EXPECT_EQ(other, reader) << offset;
      }
    }
  }
  EXPECT_EQ(readers.size(), 5u);
  EXPECT_EQ(readers.count(0), 0u);  // the disk itself is never lent
  pieces.clear();
  for (int i = 0; i < 5; ++i) {
    pieces.push_back(Duplicate(*lending));
    ReadsTheDisk(*pieces.back(), disk, 7, 10);
  }
  EXPECT_EQ(disk.made, 5);
}

TEST(LentReadersTest, ThreadsNeverReadThroughOneReaderAtOnce) {
  DiskDouble disk;
  std::unique_ptr<ReadableFile> lending = Lend(disk);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        std::unique_ptr<ReadableFile> piece = Duplicate(*lending);
        for (int k = 0; k < 3; ++k) {
          ReadsTheDisk(*piece, disk, static_cast<std::uint64_t>((t * 977 + i * 31 + k) % 99000),
                       700);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(disk.shared_reads, 0);
  EXPECT_GE(disk.made, 1);
  EXPECT_LE(disk.made, 8);
}

TEST(LentReadersTest, AReaderThatCannotBeMadeFailsTheReadThatNeedsIt) {
  DiskDouble disk;
  std::unique_ptr<ReadableFile> lending = Lend(disk);
  std::unique_ptr<ReadableFile> first = Duplicate(*lending);
  ReadsTheDisk(*first, disk, 0, 100);
  disk.refuse_duplicates = true;
  std::unique_ptr<ReadableFile> second = Duplicate(*lending);  // lending itself makes none
  std::vector<std::uint8_t> buffer(100, 0xAA);
  std::size_t got = 7;
  const SystemError error = second->ReadAt(0, buffer.data(), buffer.size(), &got);
  EXPECT_TRUE(error.failed());
  EXPECT_EQ(error.message, "too many open files");
  EXPECT_EQ(got, 0u);
  std::uint64_t length = 0;
  EXPECT_TRUE(second->Length(&length).failed());
  // Once the first is done its reader is lent again, and no new one is needed.
  first.reset();
  ReadsTheDisk(*second, disk, 500, 100);
  EXPECT_EQ(disk.made, 1);
}

}  // namespace
}  // namespace veridune::filesystems
