// The seam through which the core reaches the file system. One real implementation per system
// (platform/win32, platform/posix), chosen by the build; tests use real temporary folders or a
// double that injects failures.
//
// One contract for both systems:
// - Every pointer a call fills in (length, file, listing, id, got) must be given; none is
//   optional. What it points to means something only on success; ReadAt's *got always does.
// - A FIFO, device or socket opened for reading fails with SystemError::NotRegularFile(); it is
//   never waited on. FileLength fails with the same on Linux (Windows has no such entries in a
//   folder). A folder is an error for both.
// - Errors carry the system's own text; their kind is the nearest ErrorKind.
//
// Threads: the CLI scans on several threads at once. A FileSystem, RealFileSystem() included,
// may be called from any number of threads at the same time, except IsFolder, which on Windows
// changes the process's current folder for a moment (only the window calls it, on its own
// thread). An open file (ReadableFile, WritableFile) and a FolderListing belong to one thread
// at a time: the Windows file moves its file pointer as it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes from the 0-based offset into buffer and sets *got. *got < n happens
  // only at the end of the file. On failure returns the error; *got is then 0.
  virtual SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                             std::size_t* got) = 0;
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
  bool operator==(const FolderId& other) const {
    return volume == other.volume && index == other.index;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The length of a file in bytes. A folder or a missing path is an error.
  virtual SystemError FileLength(const NativeString& path, std::uint64_t* length) = 0;
  // Opens a file for reading only, sharing it with programs that read or write it.
  virtual SystemError OpenForReading(const NativeString& path,
                                     std::unique_ptr<ReadableFile>* file) = 0;
  // Opens a file that a listing gave as a plain file and takes its length from the open file:
  // a lookup fewer than FileLength and OpenForReading, which the file systems that can
  // do so spare. Fails where those would, though not always with the same error.
  virtual SystemError OpenListedFile(const NativeString& path, std::unique_ptr<ReadableFile>* file,
                                     std::uint64_t* length) {
    if (SystemError error = FileLength(path, length); error.failed()) return error;
    return OpenForReading(path, file);
  }
  // Lists the entries of folder that match the name pattern ("*.*" matches every name, as on
  // Windows). An error to open the listing is returned here; a listing that cannot be read
  // is reported here too, never as an empty listing.
  virtual SystemError ListFolder(const NativeString& folder, const NativeString& pattern,
                                 ListingKind kind, std::unique_ptr<FolderListing>* listing) = 0;
  // The identity of a folder, following links.
  virtual SystemError IdentifyFolder(const NativeString& folder, FolderId* id) = 0;
  // The program's folder test: the path names an existing folder that can be entered, whatever
  // its attributes (hidden and system folders too). A path with wildcards is no folder. On
  // Windows entering is tried by making it the current folder (the old one is restored).
  virtual bool IsFolder(const NativeString& path) = 0;
  // Whether anything (file or folder, hidden and system ones included) has this path.
  virtual bool Exists(const NativeString& path) = 0;
  // Creates one folder; its parent must exist.
  virtual SystemError CreateFolder(const NativeString& path) = 0;
  // Creates a new file for writing; fails with kExists rather than overwrite anything.
  virtual SystemError CreateNewFile(const NativeString& path,
                                    std::unique_ptr<WritableFile>* file) = 0;
};

// The real file system of the system the program runs on.
FileSystem& RealFileSystem();

}  // namespace veridune
