#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace veridune::testing {
namespace {

class MemoryReadableFile final : public ReadableFile {
 public:
  MemoryReadableFile(MemoryFile& file, MemoryFileSystem& owner) : file_(file), owner_(owner) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    {
      std::lock_guard<std::mutex> lock(owner_.reads_mutex);
      owner_.reads.push_back({offset, n});
    }
    if (file_.fail_reads_from && offset + n > *file_.fail_reads_from) {
      return {ErrorKind::kOther, "injected read failure"};
    }
    if (file_.shrink_after_reads && --*file_.shrink_after_reads < 0) {
      file_.bytes.resize(file_.bytes.size() / 2);
      file_.shrink_after_reads.reset();
    }
    if (file_.grow_after_reads && --*file_.grow_after_reads < 0) {
      file_.bytes.insert(file_.bytes.end(), file_.growth.begin(), file_.growth.end());
      file_.grow_after_reads.reset();
    }
    if (offset >= file_.bytes.size()) return {};
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(n, file_.bytes.size() - offset));
    std::memcpy(buffer, file_.bytes.data() + offset, count);
    *got = count;
    return {};
  }

 private:
  MemoryFile& file_;
  MemoryFileSystem& owner_;
};

}  // namespace

SystemError MemoryFileSystem::FileLength(const NativeString& path, std::uint64_t* length) {
  const auto it = files.find(path);
  if (it == files.end()) return {ErrorKind::kNotFound, "no such file"};
  *length = it->second.bytes.size();
  return {};
}

SystemError MemoryFileSystem::OpenForReading(const NativeString& path,
                                             std::unique_ptr<ReadableFile>* file) {
  const auto it = files.find(path);
  if (it == files.end()) return {ErrorKind::kNotFound, "no such file"};
  *file = std::make_unique<MemoryReadableFile>(it->second, *this);
  return {};
}

}  // namespace veridune::testing
