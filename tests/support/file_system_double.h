// What file system doubles are made of: wrappers of a file system and of an open file that
// forward every call, so that a double overrides only the calls it changes; an empty file
// system to wrap when a double makes up everything it serves; a listing of names given in
// advance.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/path_folder.h"

namespace veridune::testing {

// Forwards every method of FileSystem by name but OpenFolderByPath. Every method there is
// pure, so one added to it leaves this abstract until it is forwarded here too. A scan takes a
// file's length from the open file (ReadableFile::Length), asking FileLength only whether to
// open a path: a double that changes a file's length changes it in the file it opens
// (ReadableFileWrapper), and cannot be passed by.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  SystemError FileLength(const NativeString& path, std::uint64_t* length) override {
    return target_.FileLength(path, length);
  }
  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    return target_.OpenForReading(path, file);
  }
  SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) override {
    return target_.OpenDisk(path, file);
  }
  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    return target_.ListFolder(folder, pattern, kind, listing);
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    return target_.IdentifyFolder(folder, id);
  }
  // Not forwarded: the folder takes its steps through this wrapper's own calls by path, so that
  // what a double changes by path holds for a walk too.
  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override {
    return OpenPathFolder(*this, path, folder);
  }
  bool IsFolder(const NativeString& path) override { return target_.IsFolder(path); }
  bool Exists(const NativeString& path) override { return target_.Exists(path); }
  SystemError CreateFolder(const NativeString& path) override { return target_.CreateFolder(path); }
  SystemError CreateNewFile(const NativeString& path,
                            std::unique_ptr<WritableFile>* file) override {
    return target_.CreateNewFile(path, file);
  }
  SystemError RenameReplacing(const NativeString& from, const NativeString& to) override {
    return target_.RenameReplacing(from, to);
  }
  SystemError RemoveFile(const NativeString& path) override { return target_.RemoveFile(path); }

 private:
  FileSystem& target_;
};

// Forwards every method of an open file it owns, so that a double of a file overrides one.
class ReadableFileWrapper : public ReadableFile {
 public:
  explicit ReadableFileWrapper(std::unique_ptr<ReadableFile> target) : target_(std::move(target)) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    return target_->ReadAt(offset, buffer, n, got);
  }
  SystemError Length(std::uint64_t* length) override { return target_->Length(length); }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    return target_->Duplicate(copy);
  }

 private:
  std::unique_ptr<ReadableFile> target_;
};

// A file system with nothing in it, which fails every call that a test did not expect: the
// target of a double that makes up the few calls it serves.
FileSystem& NoFileSystem();

// A listing of the names given, in that order, each known or not to be a plain file.
class NameListing : public FolderListing {
 public:
  void Add(NativeString name, bool plain_file) {
    entries_.emplace_back(std::move(name), plain_file);
  }

  bool Next(NativeString* name) override {
    if (next_ == entries_.size()) return false;
    *name = entries_[next_++].first;
    return true;
  }
  SystemError error() const override { return {}; }
  bool LastIsPlainFile() const override { return next_ > 0 && entries_[next_ - 1].second; }

 private:
  std::vector<std::pair<NativeString, bool>> entries_;
  std::size_t next_ = 0;
};

}  // namespace veridune::testing
