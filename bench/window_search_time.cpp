// Times the window's own search of a folder, from outside, as a person would start it: types
// the folder into the location box, chooses "搜索所有文件" as the search limit, presses
// 开始搜索 and waits for "搜索完毕". Prints one line, e.g.
//   window: 123.45 s, 从20000个文件中搜索到10063个, peak memory 31.2 MiB
//
// usage: window_search_time [--exe PATH] [--timeout SECONDS] [--interval MS] FOLDER
//   --exe PATH      the veridune.exe to time (default: VERIDUNE_EXE); a Linux path is taken
//                   as one under Z:
//   --timeout S     how long the search may take (default 3600)
//   --interval MS   how often the status line is read (default 50: rarely enough that the
//                   reading costs the window next to nothing)
//   FOLDER          a Windows path, e.g. Z:\tmp\veridune-corpus\tree
// Exit status 0 when the search was timed and the program closed; 1 otherwise; 2 for usage.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "bench/window_bench.h"
#include "tests/e2e/automation.h"
#include "ui/win32/control_ids.h"

namespace {

using veridune::bench::Seconds;
using veridune::bench::Write;
using veridune::e2e::App;
using veridune::e2e::WaitFor;
using veridune::e2e::WindowText;
using namespace veridune::ui;

constexpr int kAllFiles = 3;  // the search limit's last entry
const std::wstring kAllFilesText = L"搜索所有文件";
const std::wstring kSearchDone = L"搜索完毕";
const std::wstring kBack = L"返回";

int Fail(const std::wstring& message) {
  Write(STD_ERROR_HANDLE, L"window_search_time: " + message + L"\n");
  return 1;
}

LRESULT Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 15000, &result);
  return static_cast<LRESULT>(result);
}

// The peak working set of the program (under Wine: the peak resident set of its process).
std::optional<double> PeakMemoryMiB(DWORD process_id) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
  if (!process) return std::nullopt;
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  const bool ok = GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE;
  CloseHandle(process);
  if (!ok || counters.PeakWorkingSetSize == 0) return std::nullopt;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// A folder of our own for the copy of the program, which App starts from there.
class ProgramFolder {
 public:
  ProgramFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"veridune-window-time-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(path_.c_str(), nullptr)) path_.clear();
  }
  ~ProgramFolder() {
    if (path_.empty()) return;
    DeleteFileW((path_ + L"\\veridune.exe").c_str());
    DeleteFileW(LaunchLog().c_str());
    RemoveDirectoryW(path_.c_str());
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring LaunchLog() const { return path_ + L"\\launches.txt"; }

 private:
  std::wstring path_;
};

int Usage() {
  Write(STD_ERROR_HANDLE,
        L"usage: window_search_time [--exe PATH] [--timeout SECONDS] [--interval MS] FOLDER\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring folder;
  int timeout_s = 3600;
  int interval_ms = 50;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == L"--exe" && has_value) {
      SetEnvironmentVariableW(L"VERIDUNE_EXE", argv[++i]);  // where App takes the program from
    } else if (arg == L"--timeout" && has_value) {
      timeout_s = _wtoi(argv[++i]);
    } else if (arg == L"--interval" && has_value) {
      interval_ms = _wtoi(argv[++i]);
    } else if (folder.empty() && !arg.empty() && arg[0] != L'-') {
      folder = arg;
    } else {
      return Usage();
    }
  }
  if (folder.empty() || timeout_s <= 0 || interval_ms <= 0) return Usage();
  if (veridune::e2e::ProgramUnderTest().empty()) return Fail(L"give --exe PATH or VERIDUNE_EXE");
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(L"no such folder: " + folder);
  }

  ProgramFolder program_folder;
  if (program_folder.path().empty()) return Fail(L"cannot make a folder for the program");
  App app(program_folder.path(), L"", program_folder.LaunchLog());
  if (!app.started()) return Fail(L"veridune.exe did not open its window");

  app.SetText(kIdLocationEdit, folder);
  const HWND combo = app.Control(kIdLimitList);
  Send(combo, CB_SETCURSEL, kAllFiles, 0);
  // The search takes the limit from the list's selection when it starts; no notice is needed.
  if (app.Text(kIdLocationEdit) != folder || Send(combo, CB_GETCURSEL, 0, 0) != kAllFiles ||
      app.Text(kIdLimitList) != kAllFilesText) {
    app.CloseAsAUserWould();
    return Fail(L"could not set the folder and the search limit");
  }

  const HWND status = app.Control(kIdStatusLine);
  const HWND stop_back = app.Control(kIdStopBackButton);
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  app.Click(kIdStartButton);
  std::wstring box_text;
  const bool done = WaitFor(
      [&] {
        // With files or folders that could not be read the status line says how many.
        if (WindowText(status).rfind(kSearchDone, 0) == 0 && WindowText(stop_back) == kBack) {
          QueryPerformanceCounter(&end);
          return true;
        }
        // A warning instead of a search ("指定的搜索位置不存在。") ends the wait at once.
        if (const HWND box = app.FindWindowOfClass(L"#32770")) {
          box_text = veridune::e2e::MessageBoxView{box}.Text();
          return true;
        }
        return false;
      },
      timeout_s * 1000, interval_ms);
  if (!box_text.empty()) return Fail(L"the window answered with a message: " + box_text);
  // A search still running would ask before it stops; the program is ended instead.
  if (!done) return Fail(L"the search did not end within " + std::to_wstring(timeout_s) + L" s");

  const std::wstring count = app.Text(kIdCountLabel);
  const std::optional<double> peak = PeakMemoryMiB(app.process_id());
  wchar_t seconds[32];
  std::swprintf(seconds, 32, L"%.2f", Seconds(start, end));
  std::wstring line = L"window: " + std::wstring(seconds) + L" s, " + count;
  if (peak) {
    wchar_t mib[32];
    std::swprintf(mib, 32, L"%.1f", *peak);
    line += L", peak memory " + std::wstring(mib) + L" MiB";
  }
  Write(STD_OUTPUT_HANDLE, line + L"\n");
  if (count.empty()) return Fail(L"the count line is empty");
  if (!app.CloseAsAUserWould()) return Fail(L"the window did not close; it was ended");
  return 0;
}
