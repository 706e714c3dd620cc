// An in-memory file system that can fail on purpose: a read that fails at a given offset, a
// file that becomes shorter or longer after a number of reads, a folder whose listing fails.
// Its folders list their entries in the order given. It records every read and every folder
// the walk identifies; new folders and files can be made below existing folders. Files that
// do not change may be read from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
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
  bool disk = false;  // a disk: opened only by OpenDisk, as a device is
};

struct ReadRecord {
  std::uint64_t offset;
  std::size_t size;
  const std::uint8_t* buffer = nullptr;  // where the bytes were asked to go
};

struct MemoryFolder {
  std::vector<NativeString> names;  // its files and folders, in listing order
  bool unlistable = false;          // its listings fail
};

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<NativeString, MemoryFile> files;
  std::map<NativeString, MemoryFolder> folders;  // by path without a final separator
  std::vector<ReadRecord> reads;
  std::function<void(const NativeString& path, const ReadRecord& read)> on_read;  // before it
  std::vector<NativeString> identified;  // IdentifyFolder's folders, without a final separator
  std::mutex reads_mutex;                // held while a read is recorded
  bool folder_test_ignores_trailing_spaces = false;  // as the folder test of Windows does
  // The bytes that files written here may hold together: an append past them writes what
  // fits and fails, as on a full disk. Unset: no limit.
  std::optional<std::uint64_t> disk_space;
  bool renames_fail = false;  // every RenameReplacing fails, changing nothing

  // A new folder with these entries, and an entry for it in its parent when that is here.
  void AddFolder(const NativeString& path, std::vector<NativeString> names = {});
  // A new file, and an entry for it in its parent when that is here.
  MemoryFile& AddFile(const NativeString& path, std::vector<std::uint8_t> bytes);

  SystemError FileLength(const NativeString& path, std::uint64_t* length) override;
  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override;
  SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) override;
  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override;
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override;
  // A folder that takes its steps by path through the calls above.
  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override;
  bool IsFolder(const NativeString& path) override;
  bool Exists(const NativeString& path) override;
  SystemError CreateFolder(const NativeString& path) override;
  SystemError CreateNewFile(const NativeString& path, std::unique_ptr<WritableFile>* file) override;
  SystemError RenameReplacing(const NativeString& from, const NativeString& to) override;
  SystemError RemoveFile(const NativeString& path) override;

 private:
  // The folder that holds path, when it is one of these.
  MemoryFolder* ParentOf(const NativeString& path);
  // Opens a file as a plain file, or as a disk.
  SystemError Open(const NativeString& path, bool disk, std::unique_ptr<ReadableFile>* file);

  std::uint64_t written_ = 0;  // by every WritableFile, for disk_space
  friend class MemoryWritableFile;
};

}  // namespace veridune::testing
