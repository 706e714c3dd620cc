/*
 * Gives real files and folders Windows attributes, walks them, and checks that hidden and system
 * ones are neither left out nor reported as failures.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/walk.h"
#include "tests/search/walk_recorder.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

// SetFileAttributesW replaces the settable attributes rather than adding to them. A failed
// ASSERT_TRUE returns from this helper only, so the calling test runs on, already marked as
// failed.
void SetAttributes(const NativeString& path, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes)) << GetLastError();
}

TEST(WalkWin32Test, HiddenAndSystemFilesAreExaminedAndSuchFoldersEntered) {
  testing::TempFolder root;
  SetAttributes(root.Write("hidden.exe", {'x'}), FILE_ATTRIBUTE_HIDDEN);
  SetAttributes(root.Write("system.exe", {'x'}), FILE_ATTRIBUTE_SYSTEM);
  SetAttributes(root.Write("readonly.exe", {'x'}), FILE_ATTRIBUTE_READONLY);
  root.Write("HiddenSystem/inside.exe", {'x'});
  SetAttributes(root.Path("HiddenSystem"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  root.Write("Hidden/下载/深处.exe", {'x'});
  SetAttributes(root.Path("Hidden"), FILE_ATTRIBUTE_HIDDEN);

  testing::WalkRecorder recorder(root.native());
  Search(RealFileSystem(), {.search_limit = SearchLimit::kExe}, recorder)
      .Walk(root.native(), L"*.*");
  std::vector<std::string> examined = recorder.examined;
  // Listing order is the file system's own, so the names are sorted by bytes: "/" comes before
  // "S", which puts Hidden/ ahead of HiddenSystem/.
  std::sort(examined.begin(), examined.end());
  EXPECT_EQ(examined, (std::vector<std::string>{"Hidden/下载/深处.exe", "HiddenSystem/inside.exe",
                                                "hidden.exe", "readonly.exe", "system.exe"}));
  EXPECT_TRUE(recorder.failures.empty());
}

}  // namespace
}  // namespace veridune
