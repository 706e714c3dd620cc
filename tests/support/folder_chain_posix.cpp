/*
 * Makes and removes the chain with calls relative to an open folder, so that below top each call
 * names one component and the path limit is not met. Making goes down and lets go of each folder
 * once the next has been tried; removal keeps them all open for the way back up.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/support/folder_chain.h"

namespace veridune::testing {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool Fail(const char* step, int level, std::string* error) {
  *error = std::string(step) + " at level " + std::to_string(level) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool MakeFolderChain(const NativeString& top, const NativeString& name, int levels,
                     const NativeString& file_name, const std::string& bytes, std::string* error) {
  int fd = ::open(top.c_str(), kFolderFlags);
  if (fd < 0) return Fail("open", 0, error);
  for (int level = 1; level <= levels; ++level) {
    const int below =
        ::mkdirat(fd, name.c_str(), 0777) == 0 ? ::openat(fd, name.c_str(), kFolderFlags) : -1;
    ::close(fd);
    if (below < 0) return Fail("mkdirat", level, error);
    fd = below;
  }
  // O_EXCL makes a file that is already there a failure.
  const int file = ::openat(fd, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ::close(fd);
  if (file < 0) return Fail("create the file", levels, error);
  const bool written =
      ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(file);
  return written || Fail("write", levels, error);
}

void RemoveFolderChain(const NativeString& top, const NativeString& name,
                       const NativeString& file_name) {
  // One descriptor for each level: 170 levels and top hold 171 open at once.
  std::vector<int> chain{::open(top.c_str(), kFolderFlags)};
  if (chain.back() < 0) return;
  while (true) {
    // Stops at the first level that does not open, so a chain made only in part is removed too.
    const int below = ::openat(chain.back(), name.c_str(), kFolderFlags);
    if (below < 0) break;
    chain.push_back(below);
  }
  ::unlinkat(chain.back(), file_name.c_str(), 0);
  while (true) {
    ::close(chain.back());
    // A folder is removed by name from the one above. Once top is popped the loop ends, so top
    // stays.
    chain.pop_back();
    if (chain.empty()) break;
    ::unlinkat(chain.back(), name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace veridune::testing
