/*
 * Checks two helpers that make text for the window: progress as a percentage, and a folder's path
 * as the chain of folders that leads to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/folder_chain.h"
#include "ui/progress_percent.h"

namespace veridune::ui {
namespace {

TEST(ProgressPercentTextTest, ShowsAPercentageWithTwoDecimals) {
  EXPECT_EQ(ProgressPercentText(0, 6), L"0.00 %");
  // 1 of 6 is 16.666... and is rounded, not cut. More steps than the total are shown as they come,
  // so 7 of 6 passes 100.
  EXPECT_EQ(ProgressPercentText(1, 6), L"16.67 %");
  EXPECT_EQ(ProgressPercentText(3, 6), L"50.00 %");
  EXPECT_EQ(ProgressPercentText(4, 6), L"66.67 %");
  EXPECT_EQ(ProgressPercentText(1, 200), L"0.50 %");
  EXPECT_EQ(ProgressPercentText(7, 6), L"116.67 %");
}

TEST(FolderChainTest, RunsFromTheRootToTheFolder) {
  EXPECT_EQ(FolderChain(L"C:\\a\\b"), (std::vector<std::wstring>{L"C:\\", L"C:\\a", L"C:\\a\\b"}));
  EXPECT_EQ(FolderChain(L"C:\\a\\b\\"),
            (std::vector<std::wstring>{L"C:\\", L"C:\\a", L"C:\\a\\b"}));
  EXPECT_EQ(FolderChain(L"C:\\"), std::vector<std::wstring>{L"C:\\"});
  // A drive gets its backslash when it is missing. For a share, server and share together are the
  // root.
  EXPECT_EQ(FolderChain(L"C:"), std::vector<std::wstring>{L"C:\\"});
  EXPECT_EQ(FolderChain(L"\\\\srv\\share\\x"),
            (std::vector<std::wstring>{L"\\\\srv\\share\\", L"\\\\srv\\share\\x"}));
}

TEST(FolderChainTest, LabelsAFolderByItsOwnName) {
  EXPECT_EQ(FolderLabel(L"C:\\"), L"C:\\");
  EXPECT_EQ(FolderLabel(L"C:\\a\\My Tools"), L"My Tools");
}

}  // namespace
}  // namespace veridune::ui
