#include <windows.h>
// After windows.h, whose types they use.
#include <winternl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/name_pattern.h"
#include "platform/open_folder.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_files.h"

namespace veridune {
namespace {

constexpr LONG kNotADirectory = static_cast<LONG>(0xC0000103);  // STATUS_NOT_A_DIRECTORY
constexpr LONG kNameNotFound = static_cast<LONG>(0xC0000034);   // STATUS_OBJECT_NAME_NOT_FOUND
constexpr LONG kPathNotFound = static_cast<LONG>(0xC000003A);   // STATUS_OBJECT_PATH_NOT_FOUND
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What listing a folder, telling it from a file and knowing its index need; what opening an
// entry relative to it needs is nothing more.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The most one name can be in a UNICODE_STRING; no listing gives a longer one.
constexpr std::size_t kLongestName = 0x7FFF;

bool IsBareName(const std::wstring& name) {
  return !name.empty() && name.size() <= kLongestName && name != L"." && name != L".." &&
         name.find_first_of(std::wstring(L"\\/\0", 3)) == std::wstring::npos;
}

SystemError NotAName() { return {ErrorKind::kNotFound, "not a name inside the folder"}; }

// name inside the folder held open as root, never the whole path again.
class RelativeName {
 public:
  RelativeName(HANDLE root, const std::wstring& name) {
    text_.Buffer = const_cast<wchar_t*>(name.data());
    text_.Length = text_.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    // Case ignored, as CreateFileW ignores it.
    InitializeObjectAttributes(&attributes_, &text_, OBJ_CASE_INSENSITIVE, root, nullptr);
  }
  RelativeName(const RelativeName&) = delete;
  RelativeName& operator=(const RelativeName&) = delete;
  OBJECT_ATTRIBUTES* get() { return &attributes_; }

 private:
  UNICODE_STRING text_;
  OBJECT_ATTRIBUTES attributes_;
};

// One step: opens name inside root.
LONG OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options,
                  HANDLE* handle) {
  RelativeName relative(root, name);
  IO_STATUS_BLOCK status_block;
  return NtCreateFile(handle, access, relative.get(), &status_block, nullptr, 0, kShare, FILE_OPEN,
                      options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

// "*.*" and "*" take every name, as FindFirstFileW takes them. Other patterns: "*" and "?"
// ignoring case, on the long name or the short one, which is how the system's listing matches
// them on Windows and on Wine ("*.exe" also finds "c.exe1" by its short name "C~1.EXE").
// Matched here rather than by the system so that the folder's own handle serves every listing:
// the system fixes a handle's pattern at its first listing.
class NamePattern {
 public:
  explicit NamePattern(const std::wstring& pattern)
      : every_name_(pattern == L"*.*" || pattern == L"*") {
    // Only "*" and "?" are wildcards here; the pattern rules of name_pattern.h also take
    // "[...]", which is an ordinary character of a Windows name.
    for (const wchar_t c : pattern) {
      if (c == L'[') escaped_ += L'\\';
      escaped_ += c;
    }
  }

  bool Matches(const std::wstring& name, const std::wstring& short_name) const {
    return every_name_ || NameMatchesPattern(escaped_, name) ||
           (!short_name.empty() && NameMatchesPattern(escaped_, short_name));
  }

 private:
  bool every_name_;
  std::wstring escaped_;
};

class Win32OpenFolder;

// A listing on the folder's own handle, in the system's order, a buffer of entries at a time.
class Win32EntryListing final : public FolderListing {
 public:
  Win32EntryListing(std::shared_ptr<const Win32OpenFolder> folder, HANDLE handle,
                    const std::wstring& pattern, ListingKind kind)
      : folder_(std::move(folder)), handle_(handle), pattern_(pattern), kind_(kind) {}

  // The first buffer, from the folder's first entry. An error here is the listing's.
  SystemError Start() {
    Fetch(FileIdBothDirectoryRestartInfo);
    return error_;
  }

  bool Next(NativeString* name) override {
    while (true) {
      if (at_ >= filled_) {
        if (ended_) return false;
        Fetch(FileIdBothDirectoryInfo);
        continue;
      }
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.data() + at_);
      const std::size_t name_offset = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
      if (filled_ - at_ < name_offset || filled_ - at_ - name_offset < entry->FileNameLength ||
          static_cast<unsigned char>(entry->ShortNameLength) > sizeof(entry->ShortName)) {
        at_ = filled_;  // not what the system writes; nothing behind it can be trusted
        continue;
      }
      at_ = entry->NextEntryOffset == 0 ? filled_ : at_ + entry->NextEntryOffset;
      const DWORD attributes = entry->FileAttributes;
      if (kind_ == ListingKind::kFilesOnly && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      std::wstring entry_name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      const std::wstring short_name(entry->ShortName, entry->ShortNameLength / sizeof(wchar_t));
      if (!pattern_.Matches(entry_name, short_name)) continue;
      *name = std::move(entry_name);
      last_is_plain_file_ =
          (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      return true;
    }
  }

  SystemError error() const override { return error_; }
  bool LastIsPlainFile() const override { return last_is_plain_file_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;  // as FindFirstFileExW's large fetch

  void Fetch(FILE_INFO_BY_HANDLE_CLASS what) {
    at_ = filled_ = 0;
    if (!GetFileInformationByHandleEx(handle_, what, buffer_.data(),
                                      static_cast<DWORD>(buffer_.size()))) {
      const DWORD code = GetLastError();
      // A folder without entries (a drive's root has no "." and "..") ends at once.
      const bool at_end = code == ERROR_NO_MORE_FILES ||
                          (what == FileIdBothDirectoryRestartInfo && code == ERROR_FILE_NOT_FOUND);
      if (!at_end) error_ = WindowsError(code);
      ended_ = true;
      return;
    }
    // The call says nothing of how much it wrote; the chain of entries says it, checked
    // against the buffer as it is read.
    filled_ = buffer_.size();
  }

  std::shared_ptr<const Win32OpenFolder> folder_;  // keeps handle_ open
  HANDLE handle_;
  NamePattern pattern_;
  ListingKind kind_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kBufferSize);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  SystemError error_;
  bool last_is_plain_file_ = false;
};

SystemError FolderFromHandle(HANDLE handle, bool by_name, std::shared_ptr<OpenFolder>* folder);

class Win32OpenFolder final : public OpenFolder,
                              public std::enable_shared_from_this<Win32OpenFolder> {
 public:
  Win32OpenFolder(HANDLE handle, std::uint64_t index) : handle_(handle), index_(index) {}
  ~Win32OpenFolder() override { CloseHandle(handle_); }
  Win32OpenFolder(const Win32OpenFolder&) = delete;
  Win32OpenFolder& operator=(const Win32OpenFolder&) = delete;

  std::uint64_t index() const override { return index_; }
  // The volume is asked of the system each time: under Wine it costs a look at every folder
  // along the path, which on a deep tree is most of a walk.
  std::optional<FolderId> KnownIdentity() const override { return std::nullopt; }
  SystemError Identify(FolderId* id) const override { return IdentifyHandle(handle_, id); }

  SystemError OpenSubfolder(const NativeString& name,
                            std::shared_ptr<OpenFolder>* folder) const override {
    if (!IsBareName(name)) return NotAName();
    HANDLE handle;
    const LONG status = OpenRelative(handle_, name, kFolderAccess,
                                     FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, &handle);
    if (status == kNotADirectory || (IsNotFound(status) && Exists(name))) {
      return {ErrorKind::kNotFolder, NtStatusError(status).message};
    }
    if (status < 0) return NtStatusError(status);
    return FolderFromHandle(handle, true, folder);
  }

  // A folder's entries are files and folders only, but one the listing did not call a plain
  // file (a link, which may lead to a device) is looked at first through a handle that reads
  // nothing, as a path is (FileLength), so that nothing else is opened to be read and a failure
  // is told as for a path.
  SystemError OpenFile(const NativeString& name, bool listing_says_plain_file,
                       std::unique_ptr<ReadableFile>* file) const override {
    if (!IsBareName(name)) return NotAName();
    if (listing_says_plain_file && OpenForReading(name, file).ok()) return {};
    HANDLE handle;
    if (const LONG status =
            OpenRelative(handle_, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, &handle);
        status < 0) {
      return NtStatusError(status);
    }
    SystemError error;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
      error = WindowsError(GetLastError());
    } else if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = WindowsError(ERROR_DIRECTORY);
    } else if (GetFileType(handle) != FILE_TYPE_DISK) {
      error = SystemError::NotRegularFile();
    }
    CloseHandle(handle);
    if (error.failed()) return error;
    return OpenForReading(name, file);
  }

  SystemError List(const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing) override {
    auto entries = std::make_unique<Win32EntryListing>(shared_from_this(), handle_, pattern, kind);
    if (SystemError error = entries->Start(); error.failed()) return error;
    *listing = std::move(entries);
    return {};
  }

 private:
  static bool IsNotFound(LONG status) { return status == kNameNotFound || status == kPathNotFound; }

  SystemError OpenForReading(const std::wstring& name, std::unique_ptr<ReadableFile>* file) const {
    HANDLE handle;
    // The options CreateFileW gives for GENERIC_READ and FILE_FLAG_SEQUENTIAL_SCAN.
    const LONG status = OpenRelative(handle_, name, GENERIC_READ | SYNCHRONIZE,
                                     FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, &handle);
    if (status < 0) return NtStatusError(status);
    return ReadableFromHandle(handle, file);
  }

  // Whether the entry itself is there, a link that leads nowhere included.
  bool Exists(const std::wstring& name) const {
    HANDLE handle;
    if (OpenRelative(handle_, name, FILE_READ_ATTRIBUTES, FILE_OPEN_REPARSE_POINT, &handle) < 0) {
      return false;
    }
    CloseHandle(handle);
    return true;
  }

  const HANDLE handle_;
  const std::uint64_t index_;
};

// Takes over a handle opened as a folder: whether it is one at all (Wine opens a FIFO asked
// for as a folder without complaint, so the attributes decide), and its index, which the file
// system gives from the open file alone (under Wine the inode), unlike the volume.
SystemError FolderFromHandle(HANDLE handle, bool by_name, std::shared_ptr<OpenFolder>* folder) {
  FILE_INTERNAL_INFORMATION internal;
  IO_STATUS_BLOCK status_block;
  SystemError error = ExpectFolder(handle, by_name);
  if (error.ok()) {
    const LONG status = NtQueryInformationFile(handle, &status_block, &internal, sizeof internal,
                                               FileInternalInformation);
    if (status < 0) error = NtStatusError(status);
  }
  if (error.failed()) {
    CloseHandle(handle);
    return error;
  }
  *folder = std::make_shared<Win32OpenFolder>(
      handle, static_cast<std::uint64_t>(internal.IndexNumber.QuadPart));
  return {};
}

}  // namespace

SystemError OpenFolderByPath(const NativeString& path, std::shared_ptr<OpenFolder>* folder) {
  const HANDLE handle = CreateFileW(LongPath(path).c_str(), kFolderAccess, kShare, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
  return FolderFromHandle(handle, false, folder);
}

}  // namespace veridune
