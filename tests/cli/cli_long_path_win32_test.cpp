// Paths past the old 260-character limit: the CLI examines what lies there, given as it is,
// relative or absolute, while the window's folder test, which must enter the folder as the
// current one, says no without failing.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/file_system.h"
#include "search/native_path.h"
#include "tests/cli/run_program.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using json = nlohmann::ordered_json;

class LongPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.native();
    for (int level = 0; level < 12; ++level) {
      folder_ = JoinPath(folder_, L"folder-with-a-long-name-" + std::to_wstring(level));
      ASSERT_TRUE(RealFileSystem().CreateFolder(folder_).ok());
    }
    ASSERT_GT(folder_.size(), 300u);
    file_ = JoinPath(folder_, L"joined.exe");
    std::unique_ptr<WritableFile> out;
    ASSERT_TRUE(RealFileSystem().CreateNewFile(file_, &out).ok());
    const testing::Bytes joined = testing::Concat(testing::Image(300), testing::Image(300));
    ASSERT_TRUE(out->Append(joined.data(), joined.size()).ok());
    ASSERT_TRUE(out->Close().ok());
  }

  testing::TempFolder root_;
  NativeString folder_;
  NativeString file_;
};

TEST_F(LongPathTest, CliExaminesFilesBeyondTheOldLimitWalkedOrNamed) {
  const testing::ProgramRun run = testing::RunCli({L"--json", root_.native(), file_});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const json record = {
      {"type", "bound"}, {"path", ToUtf8(file_)}, {"size", 600}, {"offsets", {0, 300}}};
  // The facts of the two images are the same file's: taken out here, tested elsewhere.
  EXPECT_EQ(testing::WithoutFacts(testing::JsonLines(run.out)),
            testing::JsonLines(record.dump() + "\n" + record.dump() + "\n" +
                               R"({"type":"summary","examined":2,"listed":2,"errors":0})" + "\n"));
}

TEST_F(LongPathTest, RelativeLongPathIsMadeAbsoluteFirst) {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring previous(size, L'\0');
  previous.resize(GetCurrentDirectoryW(size, previous.data()));
  ASSERT_TRUE(SetCurrentDirectoryW(root_.native().c_str()));
  const NativeString relative = file_.substr(root_.native().size() + 1);
  ASSERT_GT(relative.size(), 260u);
  std::uint64_t length = 0;
  const SystemError error = RealFileSystem().FileLength(relative, &length);
  SetCurrentDirectoryW(previous.c_str());
  EXPECT_TRUE(error.ok()) << error.message;
  EXPECT_EQ(length, 600u);
}

TEST_F(LongPathTest, WindowsFolderTestSaysNoToAFolderBeyondTheLimitAndYesBelowIt) {
  EXPECT_FALSE(RealFileSystem().IsFolder(folder_));
  EXPECT_FALSE(RealFileSystem().IsFolder(WithSeparator(folder_)));
  EXPECT_TRUE(RealFileSystem().IsFolder(root_.native()));
}

}  // namespace
}  // namespace veridune
