#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_files.h"

namespace veridune {

// A path the system takes whatever its length. A path too long for the ordinary calls gets
// the \\?\ form: made absolute first (that form takes no relative part), "C:\x" becoming
// "\\?\C:\x" and "\\server\share" "\\?\UNC\server\share". Shorter ones stay as they are,
// so that what the user typed keeps its ordinary meaning.
std::wstring LongPath(const std::wstring& path) {
  constexpr std::size_t kShortLimit = MAX_PATH - 12;  // what CreateDirectoryW still takes
  const auto starts = [](const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
  };
  if (path.size() < kShortLimit || starts(path, L"\\\\?\\") || starts(path, L"\\\\.\\")) {
    return path;
  }
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
  if (starts(full, L"\\\\?\\") || starts(full, L"\\\\.\\")) return full;
  if (starts(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

std::wstring WithBackslash(const std::wstring& folder) {
  if (!folder.empty() && folder.back() == L'\\') return folder;
  return folder + L'\\';
}

class Win32WritableFile final : public WritableFile {
 public:
  explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  SystemError Append(const std::uint8_t* data, std::size_t n) override {
    while (n > 0) {
      const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr)) return WindowsError(GetLastError());
      data += written;
      n -= written;
    }
    return {};
  }

  SystemError Close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return WindowsError(GetLastError());
    return {};
  }

 private:
  HANDLE handle_;
};

class Win32FolderListing final : public FolderListing {
 public:
  Win32FolderListing(HANDLE find, const WIN32_FIND_DATAW& first, ListingKind kind)
      : find_(find), data_(first), have_data_(true), kind_(kind) {}
  Win32FolderListing() : find_(INVALID_HANDLE_VALUE), have_data_(false) {}
  ~Win32FolderListing() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }

  bool Next(NativeString* name) override {
    while (have_data_) {
      const WIN32_FIND_DATAW current = data_;
      Advance();
      const bool is_folder = (current.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (kind_ == ListingKind::kFilesOnly && is_folder) continue;
      *name = current.cFileName;
      last_is_plain_file_ = (current.dwFileAttributes &
                             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      return true;
    }
    return false;
  }

  SystemError error() const override { return error_; }
  bool LastIsPlainFile() const override { return last_is_plain_file_; }

 private:
  void Advance() {
    if (!FindNextFileW(find_, &data_)) {
      const DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) error_ = WindowsError(code);
      have_data_ = false;
    }
  }

  HANDLE find_;
  WIN32_FIND_DATAW data_ = {};
  bool have_data_;
  ListingKind kind_ = ListingKind::kEverything;
  SystemError error_;
  bool last_is_plain_file_ = false;
};

class Win32FileSystem final : public FileSystem {
 public:
  SystemError FileLength(const NativeString& path, std::uint64_t* length) override {
    if (IsDiskPath(path)) return SystemError::NotRegularFile();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) {
      return WindowsError(GetLastError());
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return WindowsError(ERROR_DIRECTORY);
    *length = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return {};
  }

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    if (IsDiskPath(path)) return SystemError::NotRegularFile();
    const HANDLE handle =
        CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    return ReadableFromHandle(handle, file);
  }

  SystemError OpenDisk(const NativeString& path, std::unique_ptr<ReadableFile>* file) override {
    if (!IsDiskPath(path)) return SystemError::NotRegularFile();  // never opened
    return OpenDiskFile(path, file);
  }

  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    const std::wstring query = LongPath(WithBackslash(folder) + pattern);
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(query.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A folder that exists but holds nothing matching is an empty listing, not an error.
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
        *listing = std::make_unique<Win32FolderListing>();
        return {};
      }
      return WindowsError(code);
    }
    *listing = std::make_unique<Win32FolderListing>(find, data, kind);
    return {};
  }

  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    // \\.\X:\ is the root of X:, but \\.\X: named is the volume, read as one file: the
    // walk, which asks with a separator added, must not take it for a folder.
    if (!folder.empty() && folder.back() == L'\\' &&
        IsDiskPath(folder.substr(0, folder.size() - 1))) {
      return WindowsError(ERROR_DIRECTORY);
    }
    const HANDLE handle = CreateFileW(LongPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    SystemError error = ExpectFolder(handle, false);
    if (error.ok()) error = IdentifyHandle(handle, id);
    CloseHandle(handle);
    return error;
  }

  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override {
    return veridune::OpenFolderByPath(path, folder);
  }

  // Kept to the ordinary path length: the current folder cannot be longer, so a longer path
  // is no folder the window can enter.
  bool IsFolder(const NativeString& path) override {
    if (path.empty() || path.find_first_of(L"*?") != std::wstring::npos) return false;
    // Windows takes no current folder of MAX_PATH characters or more with its final "\"; Wine
    // would, and the window must see the same folders on both.
    if (WithBackslash(path).size() >= MAX_PATH) return false;
    // A folder by its attributes, hidden and system ones too: a folder named on the command
    // line or typed as a location is searched however it is marked.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return false;
    }
    // Then it must open as a folder with the right to pass through it, which is what making
    // it the current folder asks; the process's own current folder is left alone.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool folder = GetFileInformationByHandle(handle, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    return folder;
  }

  bool Exists(const NativeString& path) override {
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  SystemError CreateFolder(const NativeString& path) override {
    if (!CreateDirectoryW(LongPath(path).c_str(), nullptr)) return WindowsError(GetLastError());
    return {};
  }

  SystemError CreateNewFile(const NativeString& path,
                            std::unique_ptr<WritableFile>* file) override {
    const HANDLE handle = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    *file = std::make_unique<Win32WritableFile>(handle);
    return {};
  }

  SystemError RenameReplacing(const NativeString& from, const NativeString& to) override {
    if (!MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return WindowsError(GetLastError());
    }
    return {};
  }

  SystemError RemoveFile(const NativeString& path) override {
    if (!DeleteFileW(LongPath(path).c_str())) return WindowsError(GetLastError());
    return {};
  }
};

}  // namespace

SystemError ExpectFolder(HANDLE handle, bool by_name) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return WindowsError(GetLastError());
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
  SystemError error = WindowsError(ERROR_DIRECTORY);
  if (by_name) error.kind = ErrorKind::kNotFolder;
  return error;
}

SystemError IdentifyHandle(HANDLE handle, FolderId* id) {
  // FileIdInfo (Windows 8 on; declared for those only): a 64-bit volume serial and a 128-bit
  // file id. Under Wine it is also the one identity that a handle deeper than the longest Linux
  // path still gives (GetFileInformationByHandle then fails, wanting the path).
  struct {
    ULONGLONG volume;
    ULONGLONG index[2];
  } file_id;
  constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
  if (GetFileInformationByHandleEx(handle, kFileIdInfo, &file_id, sizeof file_id)) {
    id->volume = file_id.volume;
    // NTFS ids fit in the low half; ReFS ones keep what tells them apart in the high half too.
    id->index = file_id.index[0] ^ file_id.index[1];
    return {};
  }
  if (GetLastError() != ERROR_INVALID_PARAMETER) return WindowsError(GetLastError());
  // Windows 7 knows no FileIdInfo.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return WindowsError(GetLastError());
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}

FileSystem& RealFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace veridune
