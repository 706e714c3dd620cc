/*
 * Implements the file system on Linux system calls, along with helpers that work relative to a
 * folder descriptor. Opening for reading, measuring and listing by path go through those helpers
 * with AT_FDCWD. An opened descriptor passes to a reader, writer or listing object that closes it;
 * until that handover, a failing step must close it by hand. Failures are built from errno, which
 * has to be read before a cleanup call such as close can overwrite it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_files.h"

namespace veridune {
namespace {

// 2 << 20 is 2,097,152 bytes; a plain file must be larger than this, not equal, to get the
// read-ahead hint.
constexpr off_t kReadAheadWorthIt = 2 << 20;

// Owns its descriptor until destruction. A duplicate has a descriptor number of its own, so either
// object may be destroyed first.
class PosixReadableFile final : public ReadableFile {
 public:
  // disk: a block device, whose length only the device knows (its st_size is 0).
  // opening_length: a plain file's st_size as its opening found it.
  PosixReadableFile(int fd, bool disk, std::optional<std::uint64_t> opening_length = {})
      : fd_(fd), disk_(disk), opening_length_(opening_length) {}
  ~PosixReadableFile() override { ::close(fd_); }

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    std::size_t done = 0;
    // pread may deliver less than asked, so reading goes on until n bytes or the end. With 60
    // bytes left and n at 100, the rounds return 60 and 0, and the result is success with 60 in
    // got. After an error got stays 0, even if earlier rounds filled part of the buffer.
    while (done < n) {
      const ssize_t r = ::pread(fd_, buffer + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return PosixError(errno);
      }
      if (r == 0) break;  // end of file
      done += static_cast<std::size_t>(r);
    }
    *got = done;
    return {};
  }

  SystemError Length(std::uint64_t* length) override {
    if (disk_) {
      std::uint64_t size = 0;
      if (::ioctl(fd_, BLKGETSIZE64, &size) != 0) return PosixError(errno);
      *length = size;
      return {};
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return PosixError(errno);
    *length = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  SystemError LengthAtOpening(std::uint64_t* length) override {
    // A plain file opened here answers with the stored size even if it has grown since; a disk has
    // none stored and is asked now.
    if (!opening_length_) return Length(length);
    *length = *opening_length_;
    return {};
  }

  // The same open file description: pread keeps no position, so the two never disturb each
  // other.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    // Close-on-exec is set in the same call, so a program started from another thread cannot
    // inherit the copy in between.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return PosixError(errno);
    *copy = std::make_unique<PosixReadableFile>(fd, disk_);
    return {};
  }

 private:
  int fd_;
  bool disk_;
  std::optional<std::uint64_t> opening_length_;
};

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    // Close leaves -1 behind, so a file closed explicitly is not closed a second time here.
    if (fd_ >= 0) ::close(fd_);
  }

  SystemError Append(const std::uint8_t* data, std::size_t n) override {
    // write may take only part of the data: if it takes 4 of 10 bytes, the next round starts 4
    // bytes on with 6 left.
    while (n > 0) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return PosixError(errno);
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }

  SystemError Close() override {
    const int fd = fd_;
    // Cleared before the result is known, because Linux releases the descriptor even when close
    // reports an error. Closing the number again could hit a file opened since.
    fd_ = -1;
    if (::close(fd) != 0) return PosixError(errno);
    return {};
  }

 private:
  int fd_;
};

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // As on Windows, "*.*" and "*" take every name, dotted or not.
  if (pattern == "*.*" || pattern == "*") return true;
  // FNM_PERIOD makes a leading dot need a literal dot in the pattern: "*.log" takes "old.log" but
  // not ".old.log".
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

class PosixFolderListing final : public FolderListing {
 public:
  PosixFolderListing(DIR* dir, std::string pattern, ListingKind kind)
      : dir_(dir), pattern_(std::move(pattern)), kind_(kind) {}
  ~PosixFolderListing() override { ::closedir(dir_); }

  bool Next(NativeString* name) override {
    while (true) {
      // readdir returns null both at the end and on failure, and only a changed errno tells them
      // apart. A caller that gets false must therefore look at error() to know whether the listing
      // is complete.
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) error_ = PosixError(errno);
        return false;
      }
      const std::string entry_name = entry->d_name;
      if (!MatchesPattern(pattern_, entry_name)) continue;
      // The entries "." and ".." are not filtered by name; under "*" they are dropped here as
      // folders, and only for kFilesOnly.
      if (kind_ == ListingKind::kFilesOnly && IsFolderEntry(*entry)) continue;
      *name = entry_name;
      // False does not rule out a file: links and entries of unknown type also give false.
      last_is_plain_file_ = entry->d_type == DT_REG;
      return true;
    }
  }

  SystemError error() const override { return error_; }
  bool LastIsPlainFile() const override { return last_is_plain_file_; }

 private:
  // The type in the entry settles most cases without a system call; only links and unknown types
  // need a stat. A dangling link fails that stat and counts as no folder, so it stays in a
  // files-only listing.
  bool IsFolderEntry(const dirent& entry) const {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat st;  // follows links: a link to a folder is a folder
    if (::fstatat(::dirfd(dir_), entry.d_name, &st, 0) != 0) return false;
    return S_ISDIR(st.st_mode);
  }

  DIR* dir_;
  std::string pattern_;
  ListingKind kind_;
  SystemError error_;
  bool last_is_plain_file_ = false;
};

class PosixFileSystem final : public FileSystem {
 public:
  SystemError FileLength(const NativeString& path, std::uint64_t* length) override {
    return PlainFileLengthAt(AT_FDCWD, path.c_str(), length);
  }

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    return OpenReadableAt(AT_FDCWD, path.c_str(), false, file);
  }

  SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PosixError(errno);
    if (!S_ISBLK(st.st_mode)) return SystemError::NotRegularFile();  // never opened
    // The type is checked again on the open descriptor, since the path may have come to name
    // something else after the stat.
    return OpenReadableAt(AT_FDCWD, path.c_str(), true, file);
  }

  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    // An empty name would make openat fail with ENOENT, so it is turned into the current folder.
    return ListAt(AT_FDCWD, folder.empty() ? "." : folder.c_str(), pattern, kind, listing);
  }

  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return PosixError(errno);
    if (!S_ISDIR(st.st_mode)) return PosixError(ENOTDIR);
    // Device and inode together identify the folder, so different paths or links to it give the
    // same id.
    id->volume = static_cast<std::uint64_t>(st.st_dev);
    id->index = static_cast<std::uint64_t>(st.st_ino);
    return {};
  }

  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override {
    return veridune::OpenFolderByPath(path, folder);
  }

  bool IsFolder(const NativeString& path) override {
    if (path.empty()) return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // A folder counts only if its names can be listed and its entries reached; one without those
    // rights gives false.
    return ::access(path.c_str(), R_OK | X_OK) == 0;
  }

  bool Exists(const NativeString& path) override {
    struct stat st;
    // lstat does not follow links, so a dangling link still exists and its name is taken.
    return ::lstat(path.c_str(), &st) == 0;
  }

  SystemError CreateFolder(const NativeString& path) override {
    if (::mkdir(path.c_str(), 0777) != 0) return PosixError(errno);
    return {};
  }

  SystemError CreateNewFile(const NativeString& path,
                            std::unique_ptr<WritableFile>* file) override {
    // O_EXCL makes the existence check and the creation one step: anything already at the path,
    // even a dangling link, gives EEXIST. The umask narrows the 0666 mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return PosixError(errno);
    *file = std::make_unique<PosixWritableFile>(fd);
    return {};
  }

  SystemError RenameReplacing(const NativeString& from, const NativeString& to) override {
    struct stat st;
    // stat follows links, so a link to a folder is refused too, where rename alone would replace
    // the link itself.
    if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return PosixError(EISDIR);
    if (::rename(from.c_str(), to.c_str()) != 0) return PosixError(errno);
    return {};
  }

  SystemError RemoveFile(const NativeString& path) override {
    if (::unlink(path.c_str()) != 0) return PosixError(errno);
    return {};
  }
};

}  // namespace

SystemError OpenReadableAt(int folder, const char* name, bool disk,
                           std::unique_ptr<ReadableFile>* file) {
  // Non-blocking, so that a FIFO never holds the open; O_NOATIME keeps even the access time
  // of an examined file as it was, where we are allowed to ask for it.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::openat(folder, name, flags | O_NOATIME);
  // Linux grants O_NOATIME only to the file's owner or a privileged process and answers others
  // with EPERM, hence the second try without it. Other errors are final.
  if (fd < 0 && errno == EPERM) fd = ::openat(folder, name, flags);
  if (fd < 0) return PosixError(errno);
  struct stat st;
  // Asking the descriptor rather than the name ensures that the type and size belong to what was
  // actually opened.
  if (::fstat(fd, &st) != 0) {
    const SystemError error = PosixError(errno);
    ::close(fd);
    return error;
  }
  if (disk ? !S_ISBLK(st.st_mode) : !S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? PosixError(EISDIR) : SystemError::NotRegularFile();
  }
  // Only a file of several reads gains from read-ahead; for the rest the hint is one more
  // system call a file.
  if (disk || st.st_size > kReadAheadWorthIt) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::optional<std::uint64_t> opening_length;
  if (!disk) opening_length = static_cast<std::uint64_t>(st.st_size);
  *file = std::make_unique<PosixReadableFile>(fd, disk, opening_length);
  return {};
}

SystemError PlainFileLengthAt(int folder, const char* name, std::uint64_t* length) {
  struct stat st;
  if (::fstatat(folder, name, &st, 0) != 0) return PosixError(errno);
  if (S_ISDIR(st.st_mode)) return PosixError(EISDIR);
  if (!S_ISREG(st.st_mode)) return SystemError::NotRegularFile();
  *length = static_cast<std::uint64_t>(st.st_size);
  return {};
}

SystemError ListAt(int folder, const char* name, const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing) {
  // The flags opendir uses; openat lets the name be one inside a folder held open.
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PosixError(errno);
  // On success the DIR takes over the descriptor and closedir closes it; only after a failure is
  // it still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const SystemError error = PosixError(errno);
    ::close(fd);
    return error;
  }
  *listing = std::make_unique<PosixFolderListing>(dir, pattern, kind);
  return {};
}

FileSystem& RealFileSystem() {
  // Built at the first call and shared from then on; it has no fields, so callers share no state
  // through it.
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace veridune
