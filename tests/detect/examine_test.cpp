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
  void ShowExamining(const NativeString& path) override { events.push_back("examining " + ToUtf8(path)); }
  void ShowTooLong(const NativeString& path) override { events.push_back("too long " + ToUtf8(path)); }
  void ShowScanFailure(const NativeString& path, const ScanResult&) override {
    events.push_back("failed " + ToUtf8(path));
  }
  void ShowListed(std::size_t index) override { events.push_back("listed " + std::to_string(index)); }
  void ShowCount(std::int64_t examined, std::size_t listed) override {
    events.push_back("count " + std::to_string(examined) + " " + std::to_string(listed));
  }
};

class ExamineFileTest : public ::testing::Test {
 protected:
  void Add(const char* name, const testing::Bytes& bytes) { memory_.files[FromUtf8(name)].bytes = bytes; }
  void Examine(const char* name) {
    ExamineFile(Examiner{memory_, signatures_, options_, results_, display_}, ++examined_,
                FromUtf8(name));
  }

  testing::MemoryFileSystem memory_;
  Signatures signatures_;
  ScanOptions options_;
  ResultsStore results_;
  RecordingDisplay display_;
  std::int64_t examined_ = 0;
};

TEST_F(ExamineFileTest, ListsOnlyFilesWithMoreThanALoneHeaderAtTheirStart) {
  testing::Bytes at5 = testing::Filler(500), at10 = testing::Filler(500);
  testing::PlaceHeader(at5, 4);
  testing::PlaceHeader(at10, 9);
  Add("plain.exe", testing::Image(4096));
  Add("at5.bin", at5);
  Add("at10.bin", at10);
  Add("joined.exe", testing::Concat(testing::Image(4096), testing::Image(4096)));
  for (const char* name : {"plain.exe", "at5.bin", "at10.bin", "joined.exe"}) Examine(name);

  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(ToUtf8(results_[0].path), "at10.bin");
  EXPECT_EQ(results_[0].offsets_text, "10,");
  EXPECT_EQ(ToUtf8(results_[1].path), "joined.exe");
  EXPECT_EQ(results_[1].offsets_text, "1,4097,");
  EXPECT_EQ(display_.events,
            (std::vector<std::string>{"examining plain.exe", "count 1 0", "examining at5.bin",
                                      "count 2 0", "examining at10.bin", "listed 0", "count 3 1",
                                      "examining joined.exe", "listed 1", "count 4 2"}));
}

TEST_F(ExamineFileTest, SameFileTwiceIsListedTwiceWithTheSameOffsets) {
  Add("joined.exe", testing::Concat(testing::Image(4096), testing::Image(4096)));
  Examine("joined.exe");
  Examine("joined.exe");
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(results_[1].offsets_text, results_[0].offsets_text);
}

TEST_F(ExamineFileTest, UnreadableFileIsCountedAndNotListed) {
  Examine("missing.exe");
  EXPECT_EQ(results_.size(), 0u);
  EXPECT_EQ(display_.events, (std::vector<std::string>{"examining missing.exe",
                                                       "failed missing.exe", "count 1 0"}));
}

TEST_F(ExamineFileTest, FileOverTheLengthLimitIsReportedTooLong) {
  Add("big.bin", testing::Concat(testing::Image(4096), testing::Image(4096)));
  options_.length_limit = 100;
  Examine("big.bin");
  EXPECT_EQ(display_.events, (std::vector<std::string>{"examining big.bin", "too long big.bin",
                                                       "count 1 0"}));
}

TEST_F(ExamineFileTest, FailureAfterFindingHeadersStillListsTheFile) {
  testing::Bytes file = testing::Filler(3 * kBlockSize);
  testing::PlaceHeader(file, 0);
  testing::PlaceHeader(file, 100);
  Add("broken.bin", file);
  memory_.files[FromUtf8("broken.bin")].fail_reads_from = kBlockSize + 5;
  Examine("broken.bin");
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].offsets_text, "1,101,");
  EXPECT_EQ(display_.events[2], "failed broken.bin");
}

}  // namespace
}  // namespace veridune
