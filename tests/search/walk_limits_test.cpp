// What the command-line companion may tell a walk to pass over: names by --exclude, folders
// on other volumes by --one-file-system (the latter against real mounts in
// tests/cli/one_file_system_test.sh and scripted volumes in walk_test.cpp).
#include "search/walk_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "search/walk.h"
#include "tests/search/walk_recorder.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

struct ExcludeCase {
  const char* name;
  std::vector<const char*> patterns;
  std::vector<std::string> examined;  // sorted
};

const std::vector<const char*> kTree = {
    "a.exe",          "b.txt",        ".hidden.exe",      "[x].exe",
    "cache/c.exe",    "cache2/d.exe", "keep/cache/e.exe", "keep/f.iso",
    "keep/deep/g.exe"};

class ExcludeTest : public ::testing::TestWithParam<ExcludeCase> {};

TEST_P(ExcludeTest, MatchingFilesAreNotExaminedAndMatchingFoldersNotEntered) {
  testing::TempFolder root;
  for (const char* file : kTree) root.Write(file, {'x'});
  SearchOptions options{.search_limit = SearchLimit::kAll};
  for (const char* pattern : GetParam().patterns) {
    options.limits.excluded_names.push_back(FromUtf8(pattern));
  }
  testing::WalkRecorder recorder(root.native());
  Search search(RealFileSystem(), options, recorder);
  search.Walk(root.native(), VERIDUNE_NATIVE("*.*"));
  std::vector<std::string> examined = recorder.examined;
  std::sort(examined.begin(), examined.end());
  EXPECT_EQ(examined, GetParam().examined);
  // Only what was examined is counted.
  EXPECT_EQ(search.files_examined(), static_cast<std::int64_t>(examined.size()));
  EXPECT_TRUE(recorder.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ExcludeTest,
    ::testing::Values(
        ExcludeCase{"none",
                    {},
                    {".hidden.exe", "[x].exe", "a.exe", "b.txt", "cache/c.exe", "cache2/d.exe",
                     "keep/cache/e.exe", "keep/deep/g.exe", "keep/f.iso"}},
        // A pattern for files leaves every folder entered.
        ExcludeCase{"files_by_extension", {"*.exe"}, {"b.txt", "keep/f.iso"}},
        // A folder's name at any depth; the same name with more to it stays.
        ExcludeCase{"folder_at_any_depth",
                    {"cache"},
                    {".hidden.exe", "[x].exe", "a.exe", "b.txt", "cache2/d.exe", "keep/deep/g.exe",
                     "keep/f.iso"}},
        ExcludeCase{"several_patterns",
                    {"cache*", "*.iso", ".*"},
                    {"[x].exe", "a.exe", "b.txt", "keep/deep/g.exe"}},
        ExcludeCase{"a_folder_and_all_below",
                    {"keep"},
                    {".hidden.exe", "[x].exe", "a.exe", "b.txt", "cache/c.exe", "cache2/d.exe"}},
        ExcludeCase{"brackets_taken_as_they_are",
                    {"\\[x\\].exe", "[ab].*"},
                    {".hidden.exe", "cache/c.exe", "cache2/d.exe", "keep/cache/e.exe",
                     "keep/deep/g.exe", "keep/f.iso"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WalkLimitsTest, NoLimitsPassNothingOver) {
  const WalkLimits none;
  EXPECT_FALSE(IsExcludedName(none, VERIDUNE_NATIVE("anything")));
  EXPECT_TRUE(StaysOnVolume(none, 1, FolderId{2, 5}));
  const WalkLimits one_file_system{.one_file_system = true, .excluded_names = {}};
  EXPECT_TRUE(StaysOnVolume(one_file_system, 1, FolderId{1, 5}));
  EXPECT_FALSE(StaysOnVolume(one_file_system, 1, FolderId{2, 5}));
}

}  // namespace
}  // namespace veridune
