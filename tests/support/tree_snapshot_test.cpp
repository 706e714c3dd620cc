/*
 * Takes a snapshot of a small temporary tree, then changes one file's content, moves another's
 * time, removes one and adds one. The report must name each of these and leave out the untouched
 * file.
 */
#include "tests/support/tree_snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

namespace fs = std::filesystem;

TEST(TreeWatchTest, SeesEveryKindOfChangeToAFileAndNothingWhenThereIsNone) {
  TempFolder root;
  const NativeString same = root.Write("a/same.bin", {1, 2, 3});
  const NativeString content = root.Write("a/content.bin", {1, 2, 3});
  const NativeString time = root.Write("time.bin", {1, 2, 3});
  const NativeString gone = root.Write("gone.bin", {});
  const TreeWatch watch(root.path());
  EXPECT_EQ(watch.Changes(), "");

  // Taken before the write, which would move the time.
  const fs::file_time_type stamp = fs::last_write_time(content);
  {
    // Opening with both in and out keeps the old bytes, so 1, 2, 3 becomes 1, 9, 3. The block
    // closes the stream before the time is put back; a later flush could move it again.
    std::fstream file(fs::path(content), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1);
    file.put(9);
  }
  fs::last_write_time(content, stamp);  // same length and time: only the content tells
  fs::last_write_time(time, fs::last_write_time(time) + std::chrono::seconds(1));
  fs::remove(gone);
  root.Write("new.bin", {});

  const std::string changes = watch.Changes();
  EXPECT_NE(changes.find("content.bin: 3 bytes"), std::string::npos) << changes;
  EXPECT_NE(changes.find("time.bin: 3 bytes"), std::string::npos) << changes;
  EXPECT_NE(changes.find("gone.bin: removed"), std::string::npos) << changes;
  EXPECT_NE(changes.find("new.bin: added"), std::string::npos) << changes;
  EXPECT_EQ(changes.find("same.bin"), std::string::npos) << changes;
}

}  // namespace
}  // namespace veridune::testing
