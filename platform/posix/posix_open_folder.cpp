/*
 * Opens folders as descriptors and reaches their entries relative to them, so a path whose folder
 * is renamed or replaced meanwhile does not lead a walk elsewhere. OpenFolderByPath makes the
 * first PosixOpenFolder, OpenSubfolder makes further ones from it, and both go through
 * OpenFolderAt. Each object owns its descriptor and closes it when the last shared_ptr goes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/open_folder.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/posix_files.h"

namespace veridune {
namespace {

// Keeps a name to one step: "..", "a/b" and an empty name are refused. A zero byte is too, because
// c_str() would end there and "a\0b" would open "a".
bool IsBareName(const NativeString& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == NativeString::npos;
}

SystemError NotAName() { return {ErrorKind::kNotFound, "not a name inside the folder"}; }

SystemError OpenFolderAt(int folder, const char* name, bool bare_name,
                         std::shared_ptr<OpenFolder>* opened);

class PosixOpenFolder final : public IdentifiedOpenFolder {
 public:
  PosixOpenFolder(int fd, const FolderId& id) : IdentifiedOpenFolder(id), fd_(fd) {}
  ~PosixOpenFolder() override { ::close(fd_); }
  PosixOpenFolder(const PosixOpenFolder&) = delete;
  PosixOpenFolder& operator=(const PosixOpenFolder&) = delete;

  SystemError OpenSubfolder(const NativeString& name,
                            std::shared_ptr<OpenFolder>* folder) const override {
    if (!IsBareName(name)) return NotAName();
    return OpenFolderAt(fd_, name.c_str(), true, folder);
  }

  SystemError OpenFile(const NativeString& name, bool listing_says_plain_file,
                       std::unique_ptr<ReadableFile>* file) const override {
    if (!IsBareName(name)) return NotAName();
    // The listing's word saves the check before opening, but may be out of date. When this open
    // fails, the checked way below runs and its error is the one reported.
    if (listing_says_plain_file && OpenReadableAt(fd_, name.c_str(), false, file).ok()) return {};
    std::uint64_t length;
    if (SystemError error = PlainFileLengthAt(fd_, name.c_str(), &length); error.failed()) {
      return error;
    }
    return OpenReadableAt(fd_, name.c_str(), false, file);
  }

  SystemError List(const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing) override {
    return ListAt(fd_, ".", pattern, kind, listing);
  }

 private:
  const int fd_;
};

// Non-blocking as every open of ours: O_DIRECTORY refuses a FIFO before it could wait, and
// nothing else is waited on.
SystemError OpenFolderAt(int folder, const char* name, bool bare_name,
                         std::shared_ptr<OpenFolder>* opened) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, as fstatat below may overwrite errno.
    const int error_number = errno;
    // With a bare name ENOTDIR can only be the entry itself; along a path it may be any step.
    // A link that leads nowhere is an entry all the same, and no folder.
    struct stat entry;
    if (bare_name &&
        (error_number == ENOTDIR ||
         (error_number == ENOENT && ::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0))) {
      return {ErrorKind::kNotFolder, std::strerror(error_number)};
    }
    return PosixError(error_number);
  }
  // Asks the open descriptor, not the name, so the identity belongs to the folder really opened.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Read before close, which may change errno.
    const SystemError error = PosixError(errno);
    ::close(fd);
    return error;
  }
  const FolderId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  *opened = std::make_shared<PosixOpenFolder>(fd, id);
  return {};
}

}  // namespace

SystemError OpenFolderByPath(const NativeString& path, std::shared_ptr<OpenFolder>* folder) {
  return OpenFolderAt(AT_FDCWD, path.empty() ? "." : path.c_str(), false, folder);
}

}  // namespace veridune
