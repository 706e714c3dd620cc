// The walk over trees made to trouble it: very deep, very wide, names no code page holds. The
// trees are made through the file system seam itself, so that on Windows paths beyond the old
// 260-character limit are made the same way they are walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/native_path.h"
#include "search/walk.h"
#include "tests/search/walk_recorder.h"
#include "tests/support/folder_chain.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace veridune {
namespace {

using testing::TempFolder;
using testing::WalkRecorder;

NativeString N(const std::string& utf8) { return FromUtf8(utf8); }

void MakeFile(const NativeString& path, const std::string& content) {
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(RealFileSystem().CreateNewFile(path, &file).ok()) << ToUtf8(path);
  ASSERT_TRUE(
      file->Append(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()).ok());
  ASSERT_TRUE(file->Close().ok());
}

std::vector<std::string> Walk(const NativeString& root) {
  WalkRecorder recorder(root);
  Search(RealFileSystem(), {.search_limit = SearchLimit::kAll}, recorder).Walk(root, N("*.*"));
  EXPECT_TRUE(recorder.failures.empty()) << recorder.failures.front();
  return recorder.examined;
}

TEST(HostileTreeTest, TreeTwoHundredLevelsDeepIsWalkedToItsBottom) {
  TempFolder root;
  NativeString folder = root.native();
  std::string relative;
  for (int level = 1; level <= 200; ++level) {
    folder = JoinPath(folder, N("d"));
    relative += "d/";
    ASSERT_TRUE(RealFileSystem().CreateFolder(folder).ok()) << "level " << level;
    if (level == 100) MakeFile(JoinPath(folder, N("middle.exe")), "m");
  }
  ASSERT_GT(folder.size(), 400u);
  MakeFile(JoinPath(folder, N("bottom.exe")), "b");
  EXPECT_EQ(Walk(root.native()), (std::vector<std::string>{relative.substr(0, 200) + "middle.exe",
                                                           relative + "bottom.exe"}));
}

TEST(HostileTreeTest, FolderOfFortyThousandEntriesIsWalkedWhole) {
#ifdef _WIN32
  // Under Wine every file made costs a round trip to its server: 40,000 took almost five
  // minutes there, so Wine walks a smaller folder and Linux the full one.
  constexpr int kEntries = 2000;
#else
  constexpr int kEntries = 40000;
#endif
  TempFolder root;
  for (int i = 0; i < kEntries; ++i) MakeFile(root.Path(std::to_string(i) + ".exe"), "");
  root.MakeFolder("z");
  MakeFile(root.Path("z/last.exe"), "");
  std::vector<std::string> examined = Walk(root.native());
  ASSERT_EQ(examined.size(), kEntries + 1u);
  EXPECT_EQ(examined.back(), "z/last.exe");  // the folder comes after every file
  examined.pop_back();
  std::sort(examined.begin(), examined.end());
  EXPECT_EQ(std::adjacent_find(examined.begin(), examined.end()), examined.end());
}

TEST(HostileTreeTest, NamesOutsideCodePage936AreWalkedUnderTheirOwnNames) {
  TempFolder root;
  for (const char* name : {"한글 폴더/설치.exe", "😀/🎉 party.exe", "mixed 中文 한국어 😀.exe"}) {
    root.Write(name, {'x'});
  }
  const testing::TreeWatch watch(root.path());
  std::vector<std::string> examined = Walk(root.native());
  std::sort(examined.begin(), examined.end());
  EXPECT_EQ(examined, (std::vector<std::string>{"mixed 中文 한국어 😀.exe", "한글 폴더/설치.exe",
                                                "😀/🎉 party.exe"}));
  EXPECT_EQ(watch.Changes(), "");
}

// Deeper than any path reaches (testing::DeepChain). Every folder is entered by its name from
// the one above, and the file at the bottom is handed over under its whole path with the folder
// that listed it, which opens it.
TEST(HostileTreeTest, ChainDeeperThanAnyPathIsWalkedToItsBottom) {
  TempFolder root;
  const testing::DeepChain chain(root.native());
  ASSERT_TRUE(chain.made()) << chain.error();

  struct Opener : WalkRecorder {
    using WalkRecorder::WalkRecorder;
    WalkState FileFound(const FoundFile& found) override {
      const WalkState answer = WalkRecorder::FileFound(found);
      std::unique_ptr<ReadableFile> file;
      std::uint64_t length = 0;
      std::string bytes(16, '\0');
      std::size_t got = 0;
      if (OpenPlainFileIn(*found.folder, found.name, found.listing_says_plain_file, &file, &length)
              .ok() &&
          file->ReadAt(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), &got).ok()) {
        contents.push_back(bytes.substr(0, got));
      }
      return answer;
    }
    std::vector<std::string> contents;
  } opener(root.native());
  Search(RealFileSystem(), {.search_limit = SearchLimit::kAll}, opener)
      .Walk(root.native(), N("*.*"));

  std::string relative;
  for (int level = 0; level < testing::DeepChain::kLevels; ++level) {
    relative += ToUtf8(testing::DeepChain::name()) + "/";
  }
  EXPECT_EQ(opener.examined, std::vector<std::string>{relative + "bottom.exe"});
  EXPECT_EQ(opener.contents, std::vector<std::string>{"MZ bottom"});
  EXPECT_TRUE(opener.failures.empty()) << opener.failures.front();
}

}  // namespace
}  // namespace veridune
