// Times, from outside, how long the window takes to show the details of a file with many
// headers: writes a file of N records of 68 bytes ("MZ", 58 zero bytes, the header offset 64
// at 60, "PE\0\0"), starts veridune.exe with it on the command line, waits for the scan to
// end, clicks the listed file and waits until the status line holds its details. Prints one
// line, e.g.
//   details: 15000 headers, 0.21 s from the click, load 1.52 0.98 0.77
// The load (from /proc/loadavg, read through Z:) is printed because the figure depends on it.
//
// usage: details_time [--exe PATH] [--headers N] [--timeout SECONDS]
//   --exe PATH      the veridune.exe to time (default: VERIDUNE_EXE)
//   --headers N     records in the file (default 15000)
//   --timeout S     how long the details may take (default 1200)
// Exit status 0 when the details were timed and are whole; 1 otherwise; 2 for usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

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

int Fail(const std::wstring& message) {
  Write(STD_ERROR_HANDLE, L"details_time: " + message + L"\n");
  return 1;
}

std::wstring LoadAverage() {
  std::ifstream in("Z:\\proc\\loadavg");
  std::string first, second, third;
  if (!(in >> first >> second >> third)) return L"unknown";
  return std::wstring(first.begin(), first.end()) + L" " +
         std::wstring(second.begin(), second.end()) + L" " +
         std::wstring(third.begin(), third.end());
}

bool WriteRecords(const std::wstring& path, int headers) {
  std::vector<char> record(68, 0);
  record[0] = 'M';
  record[1] = 'Z';
  record[60] = 64;
  record[64] = 'P';
  record[65] = 'E';
  std::vector<char> bytes;
  bytes.reserve(record.size() * static_cast<std::size_t>(headers));
  for (int i = 0; i < headers; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

// A folder of our own for the program and the file, removed at the end.
class WorkFolder {
 public:
  WorkFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"veridune-details-time-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(path_.c_str(), nullptr)) path_.clear();
  }
  ~WorkFolder() {
    if (path_.empty()) return;
    for (const wchar_t* name : {L"veridune.exe", L"launches.txt", L"headers.bin"}) {
      DeleteFileW((path_ + L"\\" + name).c_str());
    }
    RemoveDirectoryW(path_.c_str());
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

int Usage() {
  Write(STD_ERROR_HANDLE, L"usage: details_time [--exe PATH] [--headers N] [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int headers = 15000;
  int timeout_s = 1200;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == L"--exe" && has_value) {
      SetEnvironmentVariableW(L"VERIDUNE_EXE", argv[++i]);  // where App takes the program from
    } else if (arg == L"--headers" && has_value) {
      headers = _wtoi(argv[++i]);
    } else if (arg == L"--timeout" && has_value) {
      timeout_s = _wtoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (headers <= 0 || timeout_s <= 0) return Usage();
  if (veridune::e2e::ProgramUnderTest().empty()) return Fail(L"give --exe PATH or VERIDUNE_EXE");

  WorkFolder folder;
  if (folder.path().empty()) return Fail(L"cannot make a work folder");
  const std::wstring file = folder.path() + L"\\headers.bin";
  if (!WriteRecords(file, headers)) return Fail(L"cannot write " + file);

  App app(folder.path(), L"\"" + file + L"\"", folder.path() + L"\\launches.txt");
  if (!app.started()) return Fail(L"veridune.exe did not open its window");
  const HWND status = app.Control(kIdStatusLine);
  if (!WaitFor(
          [&] { return WindowText(status) == L"搜索完毕" && app.ItemCount(kIdResultsList) == 1; },
          120000, 50)) {
    return Fail(L"the scan did not end with the file listed");
  }

  // The details hold one entry per header; "), " ends each.
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  app.ClickItem(kIdResultsList, 0);
  const bool shown = WaitFor(
      [&] {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(status, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 1000, &length);
        if (length < static_cast<DWORD_PTR>(headers) * 6) return false;
        QueryPerformanceCounter(&end);
        return true;
      },
      timeout_s * 1000, 5);
  if (!shown) return Fail(L"no details within " + std::to_wstring(timeout_s) + L" s");
  const std::wstring details = WindowText(status);
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = details.find(L"), ", at)) != std::wstring::npos; at += 3)
    ++entries;
  if (details.rfind(L"文件:headers.bin", 0) != 0 || entries != static_cast<std::size_t>(headers)) {
    return Fail(L"the details are not whole: " + std::to_wstring(entries) + L" entries");
  }

  wchar_t seconds[32];
  std::swprintf(seconds, 32, L"%.2f", Seconds(start, end));
  Write(STD_OUTPUT_HANDLE, L"details: " + std::to_wstring(headers) + L" headers, " + seconds +
                               L" s from the click, load " + LoadAverage() + L"\n");
  return 0;
}
