// Folders held open, and every further step taken from one: a subfolder, a file or a listing is
// reached by its bare name inside a folder already open, never again by a whole path. A walk so
// costs the system one name a step whatever the depth, and no length of path stops it.
// Linux: openat/fdopendir/fstat on the folder's descriptor. Windows: NtCreateFile with the
// folder's handle as the root directory, and the folder's own handle listed.
//
// The contract of file_system.h holds here too (every out-pointer given; a FIFO, device or
// socket is SystemError::NotRegularFile(), never opened unless a listing said it is a plain
// file, never waited on), and:
// - A name is a bare name as a listing gives it: not empty, not "." or "..", no separator, no
//   NUL. Anything else is refused with kNotFound before the system is asked.
// - A link is followed, to a folder as to a file, as the path-based calls follow it.
// - An entry asked for as a folder that exists and is something else (a link that leads
//   nowhere included) fails with kNotFolder; one that is not there fails with kNotFound.
//
// Threads: everything but List may be called on one folder from any number of threads at once
// (the command-line companion's workers open their files in a folder the walk holds). A
// listing belongs to one thread, and a folder has one listing at a time: Windows keeps the
// place of a listing in the open folder itself, and List starts it again from the first entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/file_system.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

class OpenFolder {
 public:
  virtual ~OpenFolder() = default;

  // A number taken cheaply when the folder was opened: every handle to the same folder gives
  // the same one, so two folders with different numbers are different folders. Two with the
  // same number may still be different (on different volumes); Identify tells.
  virtual std::uint64_t index() const = 0;
  // The folder's identity when the system gave it with the index at no further cost (Linux:
  // fstat gives both); empty where only Identify can tell (Windows asks for the volume).
  virtual std::optional<FolderId> KnownIdentity() const = 0;
  // The folder's identity, the same as FileSystem::IdentifyFolder gives for its path. Where
  // KnownIdentity is empty the system is asked every time.
  virtual SystemError Identify(FolderId* id) const = 0;

  // Opens the entry name of this folder as a folder.
  virtual SystemError OpenSubfolder(const NativeString& name,
                                    std::shared_ptr<OpenFolder>* folder) const = 0;

  // Opens the entry name of this folder for reading only, shared as OpenForReading shares it;
  // its length is the open file's (ReadableFile::Length). As OpenPlainFile opens a path: an
  // entry a listing gave as a plain file (FolderListing::LastIsPlainFile) is opened at once,
  // any other is looked at first, so that nothing but a plain file is ever opened, and a
  // failure is told alike either way. A folder is an error.
  virtual SystemError OpenFile(const NativeString& name, bool listing_says_plain_file,
                               std::unique_ptr<ReadableFile>* file) const = 0;

  // Lists the folder's entries from the first, as FileSystem::ListFolder lists a path: the
  // names that match pattern ("*.*" and "*" match every name; Linux: fnmatch with a leading
  // "." matched only by a "."; Windows: "*" and "?" ignoring case, on the long name or the
  // short one, as the system's own listing matches them), folders left out for kFilesOnly.
  virtual SystemError List(const NativeString& pattern, ListingKind kind,
                           std::unique_ptr<FolderListing>* listing) = 0;
};

// An open folder whose whole identity came with its opening (Linux: fstat gives the device and
// the inode together).
class IdentifiedOpenFolder : public OpenFolder {
 public:
  explicit IdentifiedOpenFolder(const FolderId& id) : id_(id) {}
  std::uint64_t index() const final { return id_.index; }
  std::optional<FolderId> KnownIdentity() const final { return id_; }
  SystemError Identify(FolderId* id) const final {
    *id = id_;
    return {};
  }

 private:
  const FolderId id_;
};

// Opens the folder at path (Linux: the empty path is the current folder), following links. A
// path that names no folder fails as FileSystem::IdentifyFolder fails for it (kNotFound).
SystemError OpenFolderByPath(const NativeString& path, std::shared_ptr<OpenFolder>* folder);

// OpenFile, with the length taken from the open file: what OpenPlainFile is for a path.
// *file is set only on success.
SystemError OpenPlainFileIn(const OpenFolder& folder, const NativeString& name,
                            bool listing_says_plain_file, std::unique_ptr<ReadableFile>* file,
                            std::uint64_t* length);

}  // namespace veridune
