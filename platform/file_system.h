// The seam through which the core reaches the file system. One real implementation per system
// (platform/win32, platform/posix), chosen by the build; tests use real temporary folders or a
// double that injects failures.
//
// One contract for both systems:
// - Every pointer a call fills in (length, file, listing, id, got) must be given; none is
//   optional. What it points to means something only on success; ReadAt's *got always does.
// - A FIFO, device or socket opened for reading fails with SystemError::NotRegularFile(); it is
//   never waited on. FileLength fails with the same on Linux (Windows has no such entries in a
//   folder), and for a disk on both. A folder is an error for both. Only OpenDisk opens a disk.
// - Errors carry the system's own text; their kind is the nearest ErrorKind.
//
// Threads: the CLI scans on several threads at once. A FileSystem, RealFileSystem() included,
// may be called from any number of threads at the same time; no call changes the process's
// state (its current folder included). An open file (ReadableFile, WritableFile) and a
// FolderListing belong to one thread at a time: the Windows file moves its file pointer as it
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

class OpenFolder;  // platform/open_folder.h

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes from the 0-based offset into buffer and sets *got. *got < n happens
  // only at the end of the file. On failure returns the error; *got is then 0.
  virtual SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                             std::size_t* got) = 0;
  // The length of the open file now, in bytes: asked of the open file (of the device, for a
  // disk), never of its path, so that it is the length of the bytes ReadAt reads.
  virtual SystemError Length(std::uint64_t* length) = 0;
  // The length its opening found, where the opening asked the system anyway (Linux: the fstat
  // that makes sure it is a plain file); else Length. Only for the opener, at once: a file
  // opened and measured costs one question fewer.
  virtual SystemError LengthAtOpening(std::uint64_t* length) { return Length(length); }
  // Another reader of the same open file with a position of its own, for another thread (the
  // parts of a large file scanned at once): never opened again by its path, so that it reads
  // the very file this one reads. May be called from any thread, while this one is read too.
  virtual SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) = 0;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes the bytes behind those written before.
  virtual SystemError Append(const std::uint8_t* data, std::size_t n) = 0;
  // Flushes and closes; the destructor closes too, ignoring errors.
  virtual SystemError Close() = 0;
};

// One listing of a folder's entries, one bare name at a time, in the system's order.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  // The next name, or false when the listing is exhausted or failed (then error() says why).
  virtual bool Next(NativeString* name) = 0;
  virtual SystemError error() const = 0;
  // Whether the entry Next gave last is known from the listing alone to be a plain file: no
  // folder, no link, nothing that could lead anywhere. False when the listing cannot tell.
  virtual bool LastIsPlainFile() const { return false; }
};

enum class ListingKind {
  kFilesOnly,   // files of every attribute (plain, read-only, hidden, system, archive); no folders
  kEverything,  // folders and files, hidden and system ones included, "." and ".." as reported
};

// What identifies a folder on its volume, whatever path leads to it.
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The length of a file in bytes. A folder or a missing path is an error.
  virtual SystemError FileLength(const NativeString& path, std::uint64_t* length) = 0;
  // Opens a file for reading only, sharing it with programs that read or write it.
  virtual SystemError OpenForReading(const NativeString& path,
                                     std::unique_ptr<ReadableFile>* file) = 0;
  // Opens a disk, a partition or a loop device for reading only, sharing it as a file: on
  // Linux a block device, on Windows \\.\PhysicalDriveN or \\.\X:. Its Length is asked of the
  // device. Any other path fails with SystemError::NotRegularFile() unopened: Linux looks at
  // it first, Windows takes only those two forms (opening some devices has effects).
  virtual SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) = 0;
  // Lists the entries of folder that match the name pattern ("*.*" matches every name, as on
  // Windows). An error to open the listing is returned here; a listing that cannot be read
  // is reported here too, never as an empty listing.
  virtual SystemError ListFolder(const NativeString& folder, const NativeString& pattern,
                                 ListingKind kind, std::unique_ptr<FolderListing>* listing) = 0;
  // The identity of a folder, following links.
  virtual SystemError IdentifyFolder(const NativeString& folder, FolderId* id) = 0;
  // Opens a folder to take every further step from it by name (platform/open_folder.h),
  // following links. A path that names no folder fails as IdentifyFolder fails for it.
  virtual SystemError OpenFolderByPath(const NativeString& path,
                                       std::shared_ptr<OpenFolder>* folder) = 0;
  // The program's folder test: the path names an existing folder that can be entered, whatever
  // its attributes (hidden and system folders too). A path with wildcards is no folder.
  // Answered without changing the process's current folder.
  virtual bool IsFolder(const NativeString& path) = 0;
  // Whether anything (file or folder, hidden and system ones included) has this path.
  virtual bool Exists(const NativeString& path) = 0;
  // Creates one folder; its parent must exist.
  virtual SystemError CreateFolder(const NativeString& path) = 0;
  // Creates a new file for writing; fails with kExists rather than overwrite anything.
  virtual SystemError CreateNewFile(const NativeString& path,
                                    std::unique_ptr<WritableFile>* file) = 0;
  // Gives the file from the name to, in the same folder, replacing a file of that name (never
  // a folder): afterwards to is either what it was or the whole of from.
  virtual SystemError RenameReplacing(const NativeString& from, const NativeString& to) = 0;
  // Removes a file; a folder is an error.
  virtual SystemError RemoveFile(const NativeString& path) = 0;
};

// The real file system of the system the program runs on.
FileSystem& RealFileSystem();

// Opens a file for reading and takes its length from the open file. A path that a folder
// listing gave as a plain file (FolderListing::LastIsPlainFile) is opened at once, a lookup
// fewer; any other path is looked at first (FileLength), so that nothing but a plain file is
// ever opened: a device may act on being opened. A failure is told alike either way (a listed
// file whose quick open fails is looked at as any other). *file is set only on success.
SystemError OpenPlainFile(FileSystem& file_system, const NativeString& path,
                          bool listing_says_plain_file, std::unique_ptr<ReadableFile>* file,
                          std::uint64_t* length);

// Opens a path the user named (not one a walk found): a plain file as OpenPlainFile opens it,
// or else a disk (FileSystem::OpenDisk), scanned as one file. A FIFO, a socket or a character
// device stays refused, unopened, with the plain file's error.
SystemError OpenNamedFile(FileSystem& file_system, const NativeString& path,
                          std::unique_ptr<ReadableFile>* file, std::uint64_t* length);

// Writes bytes as the whole file path: into a new file beside it first, which then takes the
// name, replacing what had it. Whatever fails, no file is left half written: path is as it
// was and the file beside it is removed again.
SystemError SaveWholeFile(FileSystem& file_system, const NativeString& path,
                          const std::string& bytes);

}  // namespace veridune
