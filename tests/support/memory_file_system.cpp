/*
 * Keeps files and folders in two maps keyed by path and answers the file system calls from them. A
 * folder's listing order lives in its names, which adding and removing entries keep in step with
 * the maps through ParentOf. Open readers and writers hold references to the mapped MemoryFile,
 * not copies, so a change to a file reaches handles already open, and its entry must stay in the
 * map while one is in use. Injected faults are fields of the file, the folder or the whole system,
 * and take effect inside the ordinary calls.
 */
#include "tests/support/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "search/native_path.h"
#include "tests/support/path_folder.h"

namespace veridune::testing {
namespace {

class MemoryReadableFile final : public ReadableFile {
 public:
  MemoryReadableFile(MemoryFileSystem& owner, const NativeString& path, MemoryFile& file)
      : owner_(owner), path_(path), file_(file) {}

  // The order matters: the hook runs first, without reads_mutex held, and may change the file this
  // read then sees. The read is recorded next, so failed reads are in the record too.
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    if (owner_.on_read) owner_.on_read(path_, {offset, n, buffer});
    {
      std::lock_guard<std::mutex> lock(owner_.reads_mutex);
      owner_.reads.push_back({offset, n, buffer});
    }
    // Judged by the range asked for, even past the end of the file: with a limit of 100, 50 bytes
    // at 50 succeed and 51 bytes at 50 fail. Such a failure does not count towards the shrink and
    // grow counters.
    if (file_.fail_reads_from && offset + n > *file_.fail_reads_from) {
      return {ErrorKind::kOther, "injected read failure"};
    }
    // With 2 set, two reads see the whole file and the third halves it before it is served. The
    // reset makes this happen once. The counter belongs to the file, so all its handles count down
    // together.
    if (file_.shrink_after_reads && --*file_.shrink_after_reads < 0) {
      file_.bytes.resize(file_.bytes.size() / 2);
      file_.shrink_after_reads.reset();
    }
    if (file_.grow_after_reads && --*file_.grow_after_reads < 0) {
      file_.bytes.insert(file_.bytes.end(), file_.growth.begin(), file_.growth.end());
      file_.grow_after_reads.reset();
    }
    // Reading at or past the end succeeds with *got at 0. Returning here also keeps the
    // subtraction below from wrapping; 50 bytes asked for at 90 of 100 give 10.
    if (offset >= file_.bytes.size()) return {};
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, file_.bytes.size() - offset));
    std::memcpy(buffer, file_.bytes.data() + offset, count);
    *got = count;
    return {};
  }

  SystemError Length(std::uint64_t* length) override {
    *length = file_.bytes.size();
    return {};
  }

  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    *copy = std::make_unique<MemoryReadableFile>(owner_, path_, file_);
    return {};
  }

 private:
  MemoryFileSystem& owner_;
  const NativeString path_;
  MemoryFile& file_;
};

}  // namespace

// Outside the unnamed namespace because the header's friend declaration names this class; inside
// it, this would be another class without access to written_.
class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(MemoryFileSystem& owner, MemoryFile& file) : owner_(owner), file_(file) {}
  SystemError Append(const std::uint8_t* data, std::size_t n) override {
    std::size_t fits = n;
    if (owner_.disk_space) {
      // The inner min keeps the difference from wrapping if disk_space is set below what is
      // already written. With space 10 and 7 written, an append of 5 stores 3 bytes and then
      // fails. RemoveFile gives no space back.
      fits = static_cast<std::size_t>(std::min<std::uint64_t>(
          n, *owner_.disk_space - std::min(*owner_.disk_space, owner_.written_)));
    }
    file_.bytes.insert(file_.bytes.end(), data, data + fits);
    owner_.written_ += fits;
    if (fits < n) return {ErrorKind::kOther, "the disk is full"};
    return {};
  }
  SystemError Close() override { return {}; }

 private:
  MemoryFileSystem& owner_;
  MemoryFile& file_;
};

namespace {

class MemoryListing final : public FolderListing {
 public:
  MemoryListing(std::vector<NativeString> names, std::vector<bool> plain)
      : names_(std::move(names)), plain_(std::move(plain)) {}
  bool Next(NativeString* name) override {
    if (next_ == names_.size()) return false;
    *name = names_[next_++];
    return true;
  }
  SystemError error() const override { return {}; }
  // next_ is already one past the name last returned, hence the - 1; before the first Next there
  // is no such name and the answer is false.
  bool LastIsPlainFile() const override { return next_ > 0 && plain_[next_ - 1]; }

 private:
  const std::vector<NativeString> names_;
  const std::vector<bool> plain_;
  std::size_t next_ = 0;
};

}  // namespace

// Adding a path again replaces its names but lists it a second time in its parent, so callers
// check for an existing entry first.
void MemoryFileSystem::AddFolder(const NativeString& path, std::vector<NativeString> names) {
  if (MemoryFolder* parent = ParentOf(path)) parent->names.push_back(FileNameOf(path));
  folders[WithoutTrailingSeparator(path)].names = std::move(names);
}

MemoryFile& MemoryFileSystem::AddFile(const NativeString& path, std::vector<std::uint8_t> bytes) {
  if (MemoryFolder* parent = ParentOf(path)) parent->names.push_back(FileNameOf(path));
  MemoryFile& file = files[path];
  file.bytes = std::move(bytes);
  return file;
}

// Cuts the last name off: "a/b.exe" is looked up as "a". A bare name has no parent, even if a
// folder is stored under the empty path.
MemoryFolder* MemoryFileSystem::ParentOf(const NativeString& path) {
  const NativeString inside = path.substr(0, path.size() - FileNameOf(path).size());
  const auto parent = folders.find(WithoutTrailingSeparator(inside));
  return inside.empty() || parent == folders.end() ? nullptr : &parent->second;
}

// The pattern is ignored. The names are copied into the listing, so folders changed during a walk
// do not disturb one already begun. A name counts as a plain file only if files holds it; any
// other is taken for a folder.
SystemError MemoryFileSystem::ListFolder(const NativeString& folder, const NativeString&,
                                         ListingKind kind,
                                         std::unique_ptr<FolderListing>* listing) {
  const NativeString key = WithoutTrailingSeparator(folder);
  const auto found = folders.find(key);
  if (found == folders.end()) return {ErrorKind::kNotFound, "no such folder"};
  if (found->second.unlistable) return {ErrorKind::kAccessDenied, "the listing is denied"};
  std::vector<NativeString> names;
  std::vector<bool> plain;
  for (const NativeString& name : found->second.names) {
    const bool file = files.count(JoinPath(key, name)) != 0;
    if (kind == ListingKind::kFilesOnly && !file) continue;
    names.push_back(name);
    plain.push_back(file);
  }
  *listing = std::make_unique<MemoryListing>(std::move(names), std::move(plain));
  return {};
}

SystemError MemoryFileSystem::IdentifyFolder(const NativeString& folder, FolderId* id) {
  const NativeString key = WithoutTrailingSeparator(folder);
  const auto found = folders.find(key);
  if (found == folders.end()) return {ErrorKind::kNotFound, "no such folder"};
  identified.push_back(key);
  id->volume = 0;
  // The position in the sorted map tells folders apart, but adding "b" between "a" and "c" moves
  // "c" from 1 to 2: compare ids only while the set of folders stays the same.
  id->index = static_cast<std::uint64_t>(std::distance(folders.begin(), found));
  return {};
}

SystemError MemoryFileSystem::OpenFolderByPath(const NativeString& path,
                                               std::shared_ptr<OpenFolder>* folder) {
  return OpenPathFolder(*this, path, folder);
}

bool MemoryFileSystem::IsFolder(const NativeString& path) {
  NativeString key = path;
  // For a name of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole key is
  // erased.
  if (folder_test_ignores_trailing_spaces) key.erase(key.find_last_not_of(' ') + 1);
  return folders.count(WithoutTrailingSeparator(key)) != 0;
}

bool MemoryFileSystem::Exists(const NativeString& path) {
  return files.count(path) != 0 || folders.count(WithoutTrailingSeparator(path)) != 0;
}

SystemError MemoryFileSystem::CreateFolder(const NativeString& path) {
  if (Exists(path)) return {ErrorKind::kExists, "exists"};
  if (ParentOf(path) == nullptr) return {ErrorKind::kNotFound, "no such folder"};
  AddFolder(path);
  return {};
}

SystemError MemoryFileSystem::CreateNewFile(const NativeString& path,
                                            std::unique_ptr<WritableFile>* file) {
  if (Exists(path)) return {ErrorKind::kExists, "exists"};
  // The empty file is visible at once, and what was appended before a failure stays in it.
  if (ParentOf(path) == nullptr) return {ErrorKind::kNotFound, "no such folder"};
  *file = std::make_unique<MemoryWritableFile>(*this, AddFile(path, {}));
  return {};
}

SystemError MemoryFileSystem::RenameReplacing(const NativeString& from, const NativeString& to) {
  const auto source = files.find(from);
  if (source == files.end()) return {ErrorKind::kNotFound, "no such file"};
  if (folders.count(WithoutTrailingSeparator(to)) != 0)
    return {ErrorKind::kAccessDenied, "a folder"};
  if (ParentOf(to) == nullptr) return {ErrorKind::kNotFound, "no such folder"};
  // Tested after the other refusals and before the first change, so both files are left as they
  // were.
  if (renames_fail) return {ErrorKind::kAccessDenied, "injected rename failure"};
  // The bytes must be taken out first, since RemoveFile erases the entry that source points to.
  std::vector<std::uint8_t> bytes = std::move(source->second.bytes);
  static_cast<void>(RemoveFile(from));
  // AddFile would list an existing target twice, so a replaced file keeps its place in the listing
  // instead. Either way the result starts without the injected faults of source or target.
  if (files.count(to) == 0) {
    AddFile(to, std::move(bytes));
  } else {
    MemoryFile& replaced = files[to];
    replaced = MemoryFile();
    replaced.bytes = std::move(bytes);
  }
  return {};
}

SystemError MemoryFileSystem::RemoveFile(const NativeString& path) {
  if (files.erase(path) == 0) return {ErrorKind::kNotFound, "no such file"};
  if (MemoryFolder* parent = ParentOf(path)) {
    std::vector<NativeString>& names = parent->names;
    names.erase(std::find(names.begin(), names.end(), FileNameOf(path)));
  }
  return {};
}

SystemError MemoryFileSystem::FileLength(const NativeString& path, std::uint64_t* length) {
  const auto it = files.find(path);
  if (it == files.end()) return {ErrorKind::kNotFound, "no such file"};
  if (it->second.disk) return SystemError::NotRegularFile();
  *length = it->second.bytes.size();
  return {};
}

SystemError MemoryFileSystem::OpenForReading(const NativeString& path,
                                             std::unique_ptr<ReadableFile>* file) {
  return Open(path, false, file);
}

SystemError MemoryFileSystem::OpenDisk(const NativeString& path,
                                       std::unique_ptr<ReadableFile>* file) {
  return Open(path, true, file);
}

SystemError MemoryFileSystem::Open(const NativeString& path, bool disk,
                                   std::unique_ptr<ReadableFile>* file) {
  const auto it = files.find(path);
  if (it == files.end()) return {ErrorKind::kNotFound, "no such file"};
  // One comparison refuses both mismatches: a disk opened as a file and a file opened as a disk.
  if (it->second.disk != disk) return SystemError::NotRegularFile();
  *file = std::make_unique<MemoryReadableFile>(*this, path, it->second);
  return {};
}

}  // namespace veridune::testing
