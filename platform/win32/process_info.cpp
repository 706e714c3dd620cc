#include "platform/process_info.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace veridune {
namespace {

UINT original_console_code_page = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(original_console_code_page); }

}  // namespace

NativeString ProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.resize(buffer.size() * 2);
  }
}

// Not _isatty: to the C library any character device is a terminal, NUL included, and a
// progress line drawn into NUL costs a write for every character.
bool StandardErrorIsTerminal() {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void UseUtf8Output() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Every text is handed over whole, a record or a line at a time: unbuffered, each is one
  // write. Left alone, the C library gives a console or NUL a two-byte buffer under Wine,
  // a write for every character.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    original_console_code_page = current;
    std::atexit(RestoreConsoleCodePage);
  }
}

void AllowManyOpenFiles() {}

// The process's mask covers one processor group (64 processors at most). A process whose
// threads run in several groups gets no mask (both 0): it may then run on every processor.
int UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<std::uint64_t>(process));
  }
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int>(all)
                 : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace veridune
