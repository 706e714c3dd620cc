// An in-memory file system of plain files that can fail on purpose: a read that fails at a
// given offset, a file that becomes shorter or longer after a number of reads. It records
// every read. Files that do not change may be read from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace veridune::testing {

struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> fail_reads_from;  // a read touching this offset or later fails
  std::optional<int> shrink_after_reads;         // then the file loses its second half
  std::optional<int> grow_after_reads;           // then growth is appended to the file
  std::vector<std::uint8_t> growth;
};

struct ReadRecord {
  std::uint64_t offset;
  std::size_t size;
};

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<NativeString, MemoryFile> files;
  std::vector<ReadRecord> reads;
  std::mutex reads_mutex;  // held while a read is recorded

  SystemError FileLength(const NativeString& path, std::uint64_t* length) override;
  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override;
  SystemError ListFolder(const NativeString&, const NativeString&, ListingKind,
                         std::unique_ptr<FolderListing>*) override {
    return {ErrorKind::kNotFound, "no folders here"};
  }
  SystemError IdentifyFolder(const NativeString&, FolderId*) override {
    return {ErrorKind::kNotFound, "no folders here"};
  }
  bool IsFolder(const NativeString&) override { return false; }
  bool Exists(const NativeString& path) override { return files.count(path) != 0; }
  SystemError CreateFolder(const NativeString&) override {
    return {ErrorKind::kAccessDenied, "read-only"};
  }
  SystemError CreateNewFile(const NativeString&, std::unique_ptr<WritableFile>*) override {
    return {ErrorKind::kAccessDenied, "read-only"};
  }
};

}  // namespace veridune::testing
