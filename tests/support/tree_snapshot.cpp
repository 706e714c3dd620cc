/*
 * Records a folder tree as a sorted map and reports the differences between two such maps as text.
 * SnapshotTree walks the tree and hashes each regular file's content through HashContent;
 * TreeChanges compares the entries path by path and words them with Describe. File system errors
 * during the walk throw.
 */
#include "tests/support/tree_snapshot.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace veridune::testing {
namespace {

namespace fs = std::filesystem;

std::uint64_t HashContent(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + ToUtf8(file.native()) + " to hash it");
  std::uint64_t hash = 14695981039346656037ull;
  std::vector<char> buffer(1 << 16);
  // The last block is usually short: read then fails, but gcount still tells how many bytes came.
  // A file of 100,000 bytes gives 65,536, then 34,464, then 0, which ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      // Without the cast to unsigned char, a negative char would be sign-extended and flip the
      // upper bits of the hash too.
      hash = (hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) *
             1099511628211ull;
    }
  }
  return hash;
}

std::string Describe(const TreeEntry& entry) {
  if (entry.folder) return "folder";
  return std::to_string(entry.size) + " bytes, hash " + std::to_string(entry.content_hash) +
         ", modified " + std::to_string(entry.modified);
}

}  // namespace

TreeSnapshot SnapshotTree(const fs::path& root) {
  TreeSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::directory_entry& entry = *it;
    TreeEntry item;
    // Links are tested first because is_directory and is_regular_file look through them. The hash
    // is of the target's path, so pointing a link elsewhere shows as a change.
    if (entry.is_symlink()) {
      item.content_hash = std::hash<NativeString>()(fs::read_symlink(entry.path()).native());
    } else if (entry.is_directory()) {
      // No time is kept for a folder, so a file added to it is reported only as that file.
      item.folder = true;
    } else if (entry.is_regular_file()) {
      item.size = entry.file_size();
      item.content_hash = HashContent(entry.path());
      item.modified = entry.last_write_time().time_since_epoch().count();
    }
    snapshot[fs::relative(entry.path(), root).native()] = item;
  }
  return snapshot;
}

std::string TreeChanges(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string changes;
  for (const auto& [path, entry] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      changes += ToUtf8(path) + ": removed\n";
    } else if (!(now->second == entry)) {
      changes += ToUtf8(path) + ": " + Describe(entry) + " became " + Describe(now->second) + "\n";
    }
  }
  for (const auto& [path, entry] : after) {
    if (before.count(path) == 0) changes += ToUtf8(path) + ": added\n";
  }
  return changes;
}

}  // namespace veridune::testing
