/*
 * Runs ExamineFile over files held in memory and checks which ones are listed, at which offsets,
 * and in what order the display hears of it. The fixture stores bytes with Add; Examine then hands
 * the file system, signatures, display and a shared block buffer to ExamineFile. The display turns
 * its calls into text events and keeps the bound results, which the tests read back through
 * results_. A file has to be added before it is examined, unless the test wants the open to fail.
 */
#include "detect/examine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

class RecordingDisplay : public ExamineDisplay {
 public:
  std::vector<std::string> events;
  void ShowExamining(const NativeString& path) override {
    events.push_back("examining " + ToUtf8(path));
  }
  void ShowScanFailure(const NativeString& path, const ScanResult&) override {
    events.push_back("failed " + ToUtf8(path));
  }
  void ShowBound(const NativeString& path, const ScanResult& result) override {
    bound.push_back({path, result.header_offsets});
    events.push_back("bound " + ToUtf8(path));
  }
  void ShowCount(std::int64_t examined) override {
    events.push_back("count " + std::to_string(examined));
  }
  struct Bound {
    NativeString path;
    std::vector<std::uint64_t> header_offsets;
  };
  std::vector<Bound> bound;
};

class ExamineFileTest : public ::testing::Test {
 protected:
  void Add(const char* name, const testing::Bytes& bytes) {
    memory_.files[FromUtf8(name)].bytes = bytes;
  }
  void Examine(const char* name) {
    // The number is raised before the call, so the first file of a test is reported as count 1 and
    // later ones continue from there.
    ExamineFile(Examiner{memory_, signatures_, display_, block_}, ++examined_, FromUtf8(name));
  }

  testing::MemoryFileSystem memory_;
  Signatures signatures_;
  RecordingDisplay display_;
  BlockBuffer block_;
  const std::vector<RecordingDisplay::Bound>& results_ = display_.bound;
  std::int64_t examined_ = 0;
};

TEST_F(ExamineFileTest, ListsOnlyFilesWithMoreThanALoneHeaderAtTheirStart) {
  testing::Bytes at5 = testing::Filler(500), at10 = testing::Filler(500);
  // Offset 4 is the fifth byte and offset 9 the tenth. A lone header at 4 still passes as one at
  // the start and is not listed; at 9 it is.
  testing::PlaceHeader(at5, 4);
  testing::PlaceHeader(at10, 9);
  Add("plain.exe", testing::Image(4096));
  Add("at5.bin", at5);
  Add("at10.bin", at10);
  Add("joined.exe", testing::Concat(testing::Image(4096), testing::Image(4096)));
  for (const char* name : {"plain.exe", "at5.bin", "at10.bin", "joined.exe"}) Examine(name);

  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(ToUtf8(results_[0].path), "at10.bin");
  EXPECT_EQ(results_[0].header_offsets, std::vector<std::uint64_t>{9});
  EXPECT_EQ(ToUtf8(results_[1].path), "joined.exe");
  EXPECT_EQ(results_[1].header_offsets, (std::vector<std::uint64_t>{0, 4096}));
  EXPECT_EQ(display_.events,
            (std::vector<std::string>{"examining plain.exe", "count 1", "examining at5.bin",
                                      "count 2", "examining at10.bin", "bound at10.bin", "count 3",
                                      "examining joined.exe", "bound joined.exe", "count 4"}));
}

TEST_F(ExamineFileTest, SameFileTwiceIsListedTwiceWithTheSameOffsets) {
  Add("joined.exe", testing::Concat(testing::Image(4096), testing::Image(4096)));
  Examine("joined.exe");
  Examine("joined.exe");
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(results_[1].header_offsets, results_[0].header_offsets);
}

TEST_F(ExamineFileTest, UnreadableFileIsCountedAndNotListed) {
  Examine("missing.exe");
  EXPECT_EQ(results_.size(), 0u);
  EXPECT_EQ(display_.events,
            (std::vector<std::string>{"examining missing.exe", "failed missing.exe", "count 1"}));
}

TEST_F(ExamineFileTest, FailureAfterFindingHeadersStillListsTheFile) {
  testing::Bytes file = testing::Filler(3 * kBlockSize);
  testing::PlaceHeader(file, 0);
  testing::PlaceHeader(file, 100);
  Add("broken.bin", file);
  // Both headers lie in the first block and reads fail from 5 bytes into the second, so the
  // offsets are already known when the scan breaks off.
  memory_.files[FromUtf8("broken.bin")].fail_reads_from = kBlockSize + 5;
  Examine("broken.bin");
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].header_offsets, (std::vector<std::uint64_t>{0, 100}));
  // The failure is reported in addition to the listing, not in place of it.
  EXPECT_EQ(display_.events[2], "failed broken.bin");
}

}  // namespace
}  // namespace veridune
