#include "platform/output_stream.h"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32/win32_error.h"

namespace veridune {
namespace {

// The system's code of the C library's last failure, kept beside errno.
SystemError LastLibraryError() {
  const unsigned long code = _doserrno;
  return WindowsError(code != 0 ? code : ERROR_WRITE_FAULT);
}

}  // namespace

void ReportClosedPipesAsErrors() {}

SystemError WriteToStream(std::FILE* stream, std::string_view bytes) {
  _doserrno = 0;
  if (std::fflush(stream) != 0) return LastLibraryError();
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // A console of Windows 7 counts what it took in characters, not bytes: one write is all.
  DWORD mode = 0;
  const bool console = GetConsoleMode(handle, &mode) != 0;
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr)) {
      // ERROR_NO_DATA (under Wine ERROR_PIPE_NOT_CONNECTED) for a reader gone, ERROR_DISK_FULL...
      return WindowsError(GetLastError());
    }
    if (console) break;
    // Nothing taken and no failure: a full disk, as the C library reads it too.
    if (written == 0) return WindowsError(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
  return SystemError::Ok();
}

SystemError CloseStream(std::FILE* stream) {
  _doserrno = 0;
  return std::fclose(stream) == 0 ? SystemError::Ok() : LastLibraryError();
}

}  // namespace veridune
