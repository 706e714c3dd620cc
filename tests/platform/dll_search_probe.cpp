// Shows whether RestrictDllLoading takes effect. A DLL beside this executable and a copy of
// it in the current folder are loaded by their bare names:
//   dll_search_probe unrestricted   both must load (so the test can see a restriction at all)
//   dll_search_probe restricted     after RestrictDllLoading neither may load, while the same
//                                   DLL by its full path and a system DLL by its name still do
// Exits 0 when the loader behaved so, 1 with the reason otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/process_hardening.h"

namespace {

const wchar_t kBesideName[] = L"veridune_probe_beside.dll";
const wchar_t kCurrentName[] = L"veridune_probe_current.dll";

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

bool Loads(const std::wstring& name) {
  const HMODULE module = LoadLibraryW(name.c_str());
  if (module == nullptr) return false;
  FreeLibrary(module);
  return true;
}

int Probe(bool restricted) {
  const std::wstring beside = OwnFolder() + kBesideName;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring current_folder =
      std::wstring(temp) + L"veridune-dll-probe-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring current_copy = current_folder + L"\\" + kCurrentName;
  if (!CreateDirectoryW(current_folder.c_str(), nullptr) ||
      !CopyFileW(beside.c_str(), current_copy.c_str(), TRUE) ||
      !SetCurrentDirectoryW(current_folder.c_str())) {
    std::fprintf(stderr, "cannot set up the current folder (error %lu)\n", GetLastError());
    return 1;
  }

  const char* failure = nullptr;
  if (restricted && !veridune::RestrictDllLoading()) failure = "the restriction is not available";
  if (failure == nullptr && Loads(kBesideName) == restricted) {
    failure = restricted ? "a DLL beside the executable loaded by its bare name"
                         : "a DLL beside the executable did not load by its bare name";
  }
  if (failure == nullptr && Loads(kCurrentName) == restricted) {
    failure = restricted ? "a DLL in the current folder loaded by its bare name"
                         : "a DLL in the current folder did not load by its bare name";
  }
  if (failure == nullptr && restricted && !Loads(beside)) failure = "the DLL does not load at all";
  if (failure == nullptr && restricted && !Loads(L"version.dll")) {
    failure = "a system DLL no longer loads by its name";
  }

  SetCurrentDirectoryW(temp);
  DeleteFileW(current_copy.c_str());
  RemoveDirectoryW(current_folder.c_str());
  if (failure != nullptr) {
    std::fprintf(stderr, "%s\n", failure);
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 2 ? argv[1] : L"";
  if (mode != L"restricted" && mode != L"unrestricted") {
    std::fprintf(stderr, "usage: dll_search_probe restricted|unrestricted\n");
    return 2;
  }
  return Probe(mode == L"restricted");
}
