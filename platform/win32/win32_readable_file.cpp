// A file on disk read through its handle.
#include <windows.h>

#include <memory>

#include "platform/file_system.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_files.h"

namespace veridune {
namespace {

class Win32ReadableFile final : public ReadableFile {
 public:
  explicit Win32ReadableFile(HANDLE handle) : handle_(handle) {}
  ~Win32ReadableFile() override { CloseHandle(handle_); }

  // Reads at the file pointer, moved only when the offset is not where the last read ended. A
  // read given its offset in an OVERLAPPED costs Wine one more round trip to its server (the
  // completion is posted) for every call, which on a tree of small files is a third more.
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    if (offset != position_) {
      LARGE_INTEGER to;
      to.QuadPart = static_cast<LONGLONG>(offset);
      if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) {
        position_ = kUnknown;
        return WindowsError(GetLastError());
      }
      position_ = offset;
    }
    std::size_t done = 0;
    while (done < n) {
      const std::size_t want = n - done;
      const DWORD chunk = want > 0x40000000u ? 0x40000000u : static_cast<DWORD>(want);
      DWORD read = 0;
      if (!ReadFile(handle_, buffer + done, chunk, &read, nullptr)) {
        const DWORD code = GetLastError();
        position_ = kUnknown;
        if (code == ERROR_HANDLE_EOF) break;
        return WindowsError(code);
      }
      position_ += read;
      if (read == 0) break;
      done += read;
    }
    *got = done;
    return {};
  }

  SystemError Length(std::uint64_t* length) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return WindowsError(GetLastError());
    *length = static_cast<std::uint64_t>(size.QuadPart);
    return {};
  }

  // A handle of its own to the same file (and so a file pointer of its own). Windows reopens
  // the file itself; Wine reopens the path, which may lead to another file by now: then the
  // duplicate is refused rather than read.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    const HANDLE handle = ReOpenFile(handle_, GENERIC_READ, kShareAll, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION other;
    if (!GetFileInformationByHandle(handle_, &mine) ||
        !GetFileInformationByHandle(handle, &other) ||
        mine.dwVolumeSerialNumber != other.dwVolumeSerialNumber ||
        mine.nFileIndexHigh != other.nFileIndexHigh || mine.nFileIndexLow != other.nFileIndexLow) {
      CloseHandle(handle);
      return {ErrorKind::kOther, "the file cannot be opened again: its name leads elsewhere now"};
    }
    *copy = std::make_unique<Win32ReadableFile>(handle);
    return {};
  }

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

  HANDLE handle_;
  std::uint64_t position_ = 0;  // where the file pointer is; kUnknown after a failure
};

}  // namespace

SystemError ReadableFromHandle(HANDLE handle, std::unique_ptr<ReadableFile>* file) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return SystemError::NotRegularFile();
  }
  *file = std::make_unique<Win32ReadableFile>(handle);
  return {};
}

}  // namespace veridune
