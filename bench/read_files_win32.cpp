// The floor under veridune-cli.exe on Windows and under Wine: lists every folder named with
// FindFirstFileW, and opens, reads to the end through one buffer of 640 KiB allocated once,
// and closes every file found; the same for every folder below. Nothing else: no length taken,
// no file type asked, no second listing. Under Wine each of those calls is a round trip to
// the wine server, so this is the least a search of the same tree can cost there.
//
// usage: read_files_win32.exe PATH...
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/read_buffer.h"

namespace {

veridune::ReadBuffer buffer(655360);  // page-aligned, as the scanner's block
unsigned long long total = 0;
unsigned long long files = 0;
int failures = 0;

void ReadOne(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ++failures;
    return;
  }
  ++files;
  DWORD got = 0;
  BOOL ok;
  while ((ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) &&
         got > 0) {
    total += got;
  }
  if (!ok) ++failures;
  CloseHandle(file);
}

void ReadFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    ++failures;
    return;
  }
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(folder + L"\\" + name);
    } else {
      ReadOne(folder + L"\\" + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& below : folders) ReadFolder(below);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const DWORD attributes = GetFileAttributesW(argv[i]);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      ++failures;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ReadFolder(argv[i]);
    } else {
      ReadOne(argv[i]);
    }
  }
  std::fprintf(stderr, "read_files_win32: %llu files, %llu bytes, %d failures\n", files, total,
               failures);
  return failures == 0 ? 0 : 1;
}
