/*
 * Shows a folder by starting Explorer from the Windows folder with the quoted folder as its
 * argument, or only records that command line when a log is named.
 */
#include "platform/launcher.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/command_line_quote.h"
#include "platform/win32/win32_error.h"

namespace veridune {
namespace {

std::wstring WindowsFolder() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, length);
}

// VERIDUNE_LAUNCH_LOG names a file to which the command line is appended instead of being
// started: for tests, since Explorer never exits under Wine.
bool RecordInsteadOfStart(const std::wstring& command_line) {
  wchar_t log_path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"VERIDUNE_LAUNCH_LOG", log_path, MAX_PATH * 4);
  // Zero is a variable unset or empty, the other case a path too long for the buffer: both lead to
  // a real start.
  if (length == 0 || length >= MAX_PATH * 4) return false;
  FILE* log = _wfopen(log_path, L"ab");
  // A log that cannot be opened still counts as recorded, so no Explorer starts.
  if (log == nullptr) return true;
  const std::string line = ToUtf8(command_line) + "\n";
  std::fwrite(line.data(), 1, line.size(), log);
  std::fclose(log);
  return true;
}

class Win32Launcher final : public Launcher {
 public:
  SystemError OpenFolderInExplorer(const NativeString& folder) override {
    const std::wstring application = WindowsFolder() + L"\\explorer.exe";
    // Not const, as CreateProcessW may write into this buffer. The program is named by its full
    // path apart, so the first word here is not searched for.
    std::wstring command_line = L"Explorer " + QuoteArgument(folder);
    if (RecordInsteadOfStart(command_line)) return {};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
      return WindowsError(GetLastError());
    }
    // Closing the handles does not end Explorer; nothing waits for it, and success means only that
    // it started.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
};

}  // namespace

Launcher& RealLauncher() {
  static Win32Launcher launcher;
  return launcher;
}

}  // namespace veridune
