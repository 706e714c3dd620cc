/*
 * Sorts one folder's entries into files and folders, then calls itself for each folder and appends
 * the result.
 */
#include "tests/support/reference_walk.h"

namespace veridune::testing {

std::vector<std::filesystem::path> ReferenceWalkOrder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  // A folder that cannot be listed throws. is_directory follows links, so a link to a folder is
  // walked as a folder.
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    (entry.is_directory() ? folders : files).push_back(entry.path());
  }
  for (const std::filesystem::path& below : folders) {
    const std::vector<std::filesystem::path> inside = ReferenceWalkOrder(below);
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return files;
}

}  // namespace veridune::testing
