// A read-only pass and nothing else: reads every file named, and every file below every
// folder named, to its end through one buffer of 640 KiB allocated once. The floor under any
// scanner that reads its files, without the costs of a general tool (cat allocates and frees
// its buffer for each file, which is dear where unmapping memory is).
//
// usage: read_files PATH...
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/read_buffer.h"

namespace {

veridune::ReadBuffer buffer(655360);  // page-aligned, as the scanner's block
unsigned long long total = 0;
int failures = 0;

void ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ++failures;
    return;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ssize_t got;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
    total += static_cast<unsigned long long>(got);
  if (got < 0) ++failures;
  ::close(fd);
}

void ReadPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    ++failures;
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    ReadFile(path);
    return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    ++failures;
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(path + "/" + name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ReadPath(name);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) ReadPath(argv[i]);
  std::fprintf(stderr, "read_files: %llu bytes, %d failures\n", total, failures);
  return failures == 0 ? 0 : 1;
}
