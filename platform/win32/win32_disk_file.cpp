// A disk or volume named by its device path, read as one file.
#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_files.h"

namespace veridune {

bool IsDiskPath(const std::wstring& path) {
  const std::wstring prefix = L"\\\\.\\";
  if (path.rfind(prefix, 0) != 0) return false;
  std::wstring rest = path.substr(prefix.size());
  for (wchar_t& c : rest) c = static_cast<wchar_t>(std::towlower(c));
  if (rest.size() == 2 && rest[1] == L':') return rest[0] >= L'a' && rest[0] <= L'z';
  const std::wstring drive = L"physicaldrive";
  return rest.size() > drive.size() && rest.rfind(drive, 0) == 0 &&
         std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(drive.size()), rest.end(),
                     [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

namespace {

// A disk or volume read as one file. Windows reads a raw device only in whole sectors, at
// sector offsets, so every read goes through a buffer of whole 4 KiB units (a multiple of
// every sector size), cut at the device's end.
class Win32DiskFile final : public ReadableFile {
 public:
  Win32DiskFile(HANDLE handle, std::uint64_t length)
      : handle_(handle),
        length_(length),
        buffer_(static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, kBufferSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
  ~Win32DiskFile() override {
    if (buffer_ != nullptr) VirtualFree(buffer_, 0, MEM_RELEASE);
    CloseHandle(handle_);
  }

  // Opens the device at path (a disk path) and takes its length.
  static SystemError Open(const std::wstring& path, std::unique_ptr<ReadableFile>* file) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    std::uint64_t length = 0;
    SystemError error;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      error = SystemError::NotRegularFile();
    } else {
      error = Measure(handle, &length);
    }
    if (error.failed()) {
      CloseHandle(handle);
      return error;
    }
    return Made(handle, length, file);
  }

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    if (buffer_ == nullptr) return WindowsError(ERROR_NOT_ENOUGH_MEMORY);
    if (offset >= length_) return {};
    const std::uint64_t end = offset + std::min<std::uint64_t>(n, length_ - offset);
    for (std::uint64_t at = offset; at < end;) {
      const std::uint64_t start = at & ~(kUnit - 1);
      const std::uint64_t stop =
          std::min({(end + kUnit - 1) & ~(kUnit - 1), start + kBufferSize, length_});
      if (SystemError error = ReadWhole(start, static_cast<DWORD>(stop - start)); error.failed()) {
        *got = 0;
        return error;
      }
      const std::uint64_t copied = std::min(stop, end) - at;
      std::copy_n(buffer_ + (at - start), copied, buffer + (at - offset));
      at += copied;
    }
    *got = static_cast<std::size_t>(end - offset);
    return {};
  }

  SystemError Length(std::uint64_t* length) override {
    *length = length_;
    return {};
  }

  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    const HANDLE handle = ReOpenFile(handle_, GENERIC_READ, kShareAll,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
    return Made(handle, length_, copy);
  }

 private:
  static constexpr std::uint64_t kUnit = 4096;
  static constexpr std::uint64_t kBufferSize = 1 << 20;

  static SystemError Made(HANDLE handle, std::uint64_t length,
                          std::unique_ptr<ReadableFile>* file) {
    // A volume's last sectors lie past its file system's end: allowed to be read only so.
    DWORD ignored = 0;
    DeviceIoControl(handle, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &ignored,
                    nullptr);
    *file = std::make_unique<Win32DiskFile>(handle, length);
    return {};
  }

  // The device's length; a system that cannot tell it for the device (Wine, for a drive mapped
  // to an image file) may for the file behind it. None at all is an error, never an empty disk.
  static SystemError Measure(HANDLE handle, std::uint64_t* length) {
    GET_LENGTH_INFORMATION info;
    DWORD size = 0;
    if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info, sizeof info, &size,
                        nullptr)) {
      *length = static_cast<std::uint64_t>(info.Length.QuadPart);
      return {};
    }
    const SystemError error = WindowsError(GetLastError());
    LARGE_INTEGER file_size;
    if (GetFileSizeEx(handle, &file_size) && file_size.QuadPart > 0) {
      *length = static_cast<std::uint64_t>(file_size.QuadPart);
      return {};
    }
    return error;
  }

  // Reads exactly size bytes at offset into the buffer.
  SystemError ReadWhole(std::uint64_t offset, DWORD size) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return WindowsError(GetLastError());
    for (DWORD done = 0; done < size;) {
      DWORD read = 0;
      if (!ReadFile(handle_, buffer_ + done, size - done, &read, nullptr)) {
        return WindowsError(GetLastError());
      }
      if (read == 0) return {ErrorKind::kOther, "the device ended before its length"};
      done += read;
    }
    return {};
  }

  HANDLE handle_;
  const std::uint64_t length_;
  std::uint8_t* const buffer_;  // kBufferSize, page-aligned
};

}  // namespace

SystemError OpenDiskFile(const std::wstring& path, std::unique_ptr<ReadableFile>* file) {
  return Win32DiskFile::Open(path, file);
}

}  // namespace veridune
