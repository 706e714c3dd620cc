/*
 * Turns Win32 codes and native statuses into a SystemError. The switch picks the kind, and the
 * system's own message, trimmed and converted to UTF-8, becomes the text. A native status is first
 * mapped to a Win32 code, so both take the same path.
 */
#include "platform/win32/win32_error.h"

// After windows.h, whose types it uses.
#include <winternl.h>

#include <string>

#include "platform/native_string.h"

namespace veridune {

SystemError WindowsError(DWORD code) {
  ErrorKind kind = ErrorKind::kOther;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_DIRECTORY:
      kind = ErrorKind::kNotFound;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      kind = ErrorKind::kAccessDenied;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      kind = ErrorKind::kExists;
      break;
    case ERROR_NO_DATA:  // "the pipe is being closed": its reader has gone
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:  // Wine's word for it
      kind = ErrorKind::kPipeClosed;
      break;
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast of &buffer and
  // the LocalFree. Inserts such as %1 stay as they are, since no arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // Drops the line end and full stop, the ideographic one included: "Access is denied.\r\n"
  // becomes "Access is denied".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.' || text.back() == L'\x3002')) {
    text.pop_back();
  }
  if (text.empty()) text = L"error " + std::to_wstring(code);
  return {kind, ToUtf8(text)};
}

SystemError NtStatusError(LONG status) { return WindowsError(RtlNtStatusToDosError(status)); }

}  // namespace veridune
