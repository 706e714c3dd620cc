// veridune-cli on files made to trouble it: names no code page holds, a file past 3 GiB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "detect/examine.h"
#include "tests/cli/run_program.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"
#include "ui/progress_percent.h"

namespace veridune {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Bytes;

using testing::JsonLines;

// The name mixes Hangul and an emoji, so a conversion through that code page anywhere between the
// walk and the written pieces would change it and fail the comparisons.
TEST(CliHostileTest, NamesOutsideCodePage936AreFoundReportedAndSplitUnderTheirOwnNames) {
  testing::TempFolder root;
  testing::TempFolder out;
  const Bytes first = testing::Image(300);
  const Bytes second = testing::Image(700);
  const NativeString file = root.Write("한글/😀 설치.v1.exe", testing::Concat(first, second));
  // Taken after the input is written, so that only what the program does to the tree counts as a
  // change. The pieces go to a separate folder and do not disturb it.
  const testing::TreeWatch watch(root.path());
  const testing::ProgramRun run =
      testing::RunCli({FromUtf8("--json"), FromUtf8("--split"), out.native(), root.native()});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<json> records = JsonLines(run.out);
  // One record for the bound file and one for the summary.
  ASSERT_EQ(records.size(), 2u) << run.out;
  EXPECT_EQ(records[0]["path"], ToUtf8(file));
  // The name converts to UTF-8 without loss, so the exact bytes need not be given as well.
  EXPECT_FALSE(records[0].contains("path_base64"));
  EXPECT_EQ(records[0]["offsets"], json({0, 300}));
  // Pieces are named from the part before the first dot plus the last extension, so ".v1" is gone
  // from both the folder and the files.
  const NativeString piece1 = out.Path("😀 설치/😀 설치_#1.exe");
  const NativeString piece2 = out.Path("😀 설치/😀 설치_#2.exe");
  EXPECT_EQ(records[0]["pieces"], json({ToUtf8(piece1), ToUtf8(piece2)}));
  EXPECT_EQ(testing::ReadWholeFile(piece1), first);
  EXPECT_EQ(testing::ReadWholeFile(piece2), second);
  EXPECT_EQ(watch.Changes(), "");
}

// 3 GiB of which only two images are written, at its start and near its end: a sparse file on
// the file systems we test on.
NativeString WriteSparseFile(const testing::TempFolder& root, std::uint64_t second_at) {
  const NativeString path = root.Path("huge.bin");
  { std::ofstream create(fs::path(path), std::ios::binary); }
  fs::resize_file(path, 3ull << 30);
  // Opening for reading as well as writing keeps the length just set; opening for writing alone
  // would cut the file to nothing.
  std::fstream file(fs::path(path), std::ios::in | std::ios::out | std::ios::binary);
  const Bytes image = testing::Image(4096);
  for (const std::uint64_t at : {std::uint64_t{0}, second_at}) {
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  // A stream's failure state sticks, so this one test covers the opening, both seeks and both
  // writes. An empty name tells the caller that the file could not be made.
  return file ? path : NativeString();
}

// 3221215472, which is past what a signed 32-bit offset can hold (2147483647). The 4096-byte image
// written there still ends 5904 bytes before the end of the file.
constexpr std::uint64_t kNearTheEnd = (3ull << 30) - 10000;

TEST(CliHostileTest, FileOfThreeGigabytesIsScannedInFullByTheCli) {
  testing::TempFolder root;
  const NativeString huge = WriteSparseFile(root, kNearTheEnd);
  ASSERT_FALSE(huge.empty());
  const testing::ProgramRun run = testing::RunCli({FromUtf8("--json"), huge});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<json> records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  EXPECT_EQ(records[0]["size"], 3ull << 30);
  EXPECT_EQ(records[0]["offsets"], json({std::uint64_t{0}, kNearTheEnd}));
}

// Stands in for the window and keeps what the examiner tells it. The lists grow over all the files
// examined, while steps holds only the latest total.
class RecordingDisplay : public ExamineDisplay {
 public:
  std::int64_t steps = 0;
  std::vector<std::int64_t> shown_steps;
  std::vector<NativeString> failed;
  std::vector<std::pair<NativeString, std::vector<std::uint64_t>>> bound;
  void ProgressBegin(std::int64_t total) override { steps = total; }
  void ProgressStep(std::int64_t step, std::int64_t) override { shown_steps.push_back(step); }
  void ShowBound(const NativeString& path, const ScanResult& result) override {
    bound.emplace_back(path, result.header_offsets);
  }
  void ShowScanFailure(const NativeString& path, const ScanResult&) override {
    failed.push_back(path);
  }
};

// The window examines with the scanner's default block, as here: no length limit, and a
// progress of 64-bit steps.
TEST(CliHostileTest, FileOfThreeGigabytesIsScannedByTheWindowWithItsProgress) {
  testing::TempFolder root;
  const NativeString huge = WriteSparseFile(root, kNearTheEnd);
  ASSERT_FALSE(huge.empty());
  const NativeString joined =
      root.Write("joined.exe", testing::Concat(testing::Image(300), testing::Image(300)));
  Signatures signatures;
  RecordingDisplay display;
  BlockBuffer block;
  const Examiner examiner{RealFileSystem(), signatures, display, block};
  ExamineFile(examiner, 1, huge);
  ExamineFile(examiner, 2, joined);
  EXPECT_TRUE(display.failed.empty());
  // Both files are bound, and the order of the entries is that of the calls.
  ASSERT_EQ(display.bound.size(), 2u);
  EXPECT_EQ(display.bound[0].first, huge);
  EXPECT_EQ(display.bound[0].second, (std::vector<std::uint64_t>{0, kNearTheEnd}));
  EXPECT_EQ(display.bound[1].first, joined);
  // 3 GiB in blocks of 640 KiB: 4916 steps, shown one by one up to the last.
  EXPECT_EQ(display.steps, 4916);
  // joined.exe came second and fits in one block. Had it begun a progress of its own, steps would
  // have been overwritten and this list would be longer.
  ASSERT_EQ(display.shown_steps.size(), 4916u);
  EXPECT_EQ(display.shown_steps.back(), 4915);
  // Steps count from 0, so the last is one below the total: 4915 / 4916 is 0.99980, shown as
  // 99.98.
  EXPECT_EQ(ui::ProgressPercentText(display.shown_steps.back(), display.steps), L"99.98 %");
}

}  // namespace
}  // namespace veridune
