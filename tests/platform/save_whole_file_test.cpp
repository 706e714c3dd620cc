// A whole file written beside its name first: the name never holds half a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/native_path.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The names come in directory order, which the library leaves unspecified. The tests here compare
// against a single name, so no sorting is needed; a test that expects two names would have to sort
// first.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(ToUtf8(entry.path().filename().native()));
  }
  return names;
}

TEST(SaveWholeFile, WritesANewFileAndReplacesAnOldOneLeavingNothingBeside) {
  testing::TempFolder folder;
  const NativeString path = folder.Path("列表 1.csv");
  ASSERT_TRUE(SaveWholeFile(RealFileSystem(), path, "first").ok());
  EXPECT_EQ(testing::ReadWholeFile(path), BytesOf("first"));
  // The second text is longer than the first and must stand alone, neither appended to the old one
  // nor mixed with it.
  ASSERT_TRUE(SaveWholeFile(RealFileSystem(), path, "second, longer").ok());
  EXPECT_EQ(testing::ReadWholeFile(path), BytesOf("second, longer"));
  // The listing is taken after both saves, so a file left beside by either would show up as a
  // second name.
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"列表 1.csv"});
}

TEST(SaveWholeFile, ANameThatIsAFolderFailsAndLeavesNothingBeside) {
  testing::TempFolder folder;
  const NativeString taken = folder.MakeFolder("taken");
  EXPECT_TRUE(SaveWholeFile(RealFileSystem(), taken, "text").failed());
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"taken"});
}

// On a failure in each step the old file stays whole and the file beside it goes.
class SaveWholeFileFailure : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, before this body runs: kPath and
  // kBeside are joined from kFolder and must stay below it.
  SaveWholeFileFailure() {
    files_.AddFolder(kFolder);
    files_.AddFile(kPath, BytesOf("old contents"));
  }
  const NativeString kFolder = VERIDUNE_NATIVE("out");
  const NativeString kPath = JoinPath(kFolder, VERIDUNE_NATIVE("list.csv"));
  const NativeString kBeside = JoinPath(kFolder, VERIDUNE_NATIVE("~veridune1.tmp"));
  testing::MemoryFileSystem files_;
};

TEST_F(SaveWholeFileFailure, AFullDiskLeavesTheOldFile) {
  // Five bytes cannot hold the twelve of "new contents", so the save fails before the old file may
  // be touched.
  files_.disk_space = 5;
  EXPECT_EQ(SaveWholeFile(files_, kPath, "new contents").message, "the disk is full");
  EXPECT_EQ(files_.files.at(kPath).bytes, BytesOf("old contents"));
  // The folder's list of names is checked as well as the old bytes, since a file left beside would
  // appear there.
  EXPECT_EQ(files_.folders.at(kFolder).names,
            std::vector<NativeString>{VERIDUNE_NATIVE("list.csv")});
}

TEST_F(SaveWholeFileFailure, ARenameThatFailsLeavesTheOldFile) {
  files_.renames_fail = true;
  EXPECT_TRUE(SaveWholeFile(files_, kPath, "new contents").failed());
  EXPECT_EQ(files_.files.at(kPath).bytes, BytesOf("old contents"));
  // Only the old file remains, so the one written for the rename was removed when the rename
  // failed.
  EXPECT_EQ(files_.files.size(), 1u);
}

TEST_F(SaveWholeFileFailure, AFileBesideOfTheSameNameIsLeftAlone) {
  files_.AddFile(kBeside, BytesOf("someone's"));
  ASSERT_TRUE(SaveWholeFile(files_, kPath, "new contents").ok());
  EXPECT_EQ(files_.files.at(kPath).bytes, BytesOf("new contents"));
  EXPECT_EQ(files_.files.at(kBeside).bytes, BytesOf("someone's"));
  // The count rules out a third file: the save had to use another name than kBeside and clear it
  // away afterwards.
  EXPECT_EQ(files_.files.size(), 2u);
}

TEST_F(SaveWholeFileFailure, AMissingFolderFailsWithoutAFile) {
  EXPECT_EQ(
      SaveWholeFile(files_, JoinPath(VERIDUNE_NATIVE("gone"), VERIDUNE_NATIVE("list.csv")), "x")
          .kind,
      ErrorKind::kNotFound);
  // The one file left is the old list.csv that the fixture added.
  EXPECT_EQ(files_.files.size(), 1u);
}

}  // namespace
}  // namespace veridune
