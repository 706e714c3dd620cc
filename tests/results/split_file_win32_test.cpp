/*
 * Checks on Windows that a split picks an output folder name no existing entry holds, even when
 * attributes hide those entries from ordinary listings.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "results/split_file.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

TEST(SplitFileWin32Test, HiddenAndSystemEntriesTakeTheirNamesToo) {
  testing::TempFolder root;
  const NativeString program = root.MakeFolder("program");
  // A file, not a folder, holds this name, so either kind of entry must count as taken.
  ASSERT_TRUE(SetFileAttributesW(root.Write("program\\setup", {'x'}).c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesW(root.MakeFolder("program\\setup1").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  const NativeString source = root.Write("setup.exe", testing::Image(300));
  const SplitResult result = SplitFile(Splitter{RealFileSystem(), program + L"\\"}, source, {0});
  // With setup and setup1 both occupied, the number moves on to 2; the single value in {0} yields
  // one piece, numbered from 1.
  EXPECT_EQ(result.folder, program + L"\\setup2\\");
  EXPECT_EQ(result.pieces, (std::vector<NativeString>{program + L"\\setup2\\setup_#1.exe"}));
}

}  // namespace
}  // namespace veridune
