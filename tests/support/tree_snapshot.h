// What a folder tree holds, taken before and after a run to show that nothing in it changed:
// every file's content, length and modification time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/native_string.h"

namespace veridune::testing {

struct TreeEntry {
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t content_hash = 0;  // FNV-1a of the bytes
  std::int64_t modified = 0;       // the file system's own ticks
  bool operator==(const TreeEntry&) const = default;
};

// Every entry below root, by its path relative to root. Links are listed, never followed.
using TreeSnapshot = std::map<NativeString, TreeEntry>;

TreeSnapshot SnapshotTree(const std::filesystem::path& root);

// One line for each entry added, removed or changed between the two; "" when they are equal.
std::string TreeChanges(const TreeSnapshot& before, const TreeSnapshot& after);

// Takes the snapshot at once; Changes() compares the tree as it is now with it.
class TreeWatch {
 public:
  explicit TreeWatch(std::filesystem::path root)
      : root_(std::move(root)), before_(SnapshotTree(root_)) {}
  std::string Changes() const { return TreeChanges(before_, SnapshotTree(root_)); }
  const TreeSnapshot& before() const { return before_; }

 private:
  std::filesystem::path root_;
  TreeSnapshot before_;
};

}  // namespace veridune::testing
