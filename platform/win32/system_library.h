// DLLs that are no Known DLLs (bcrypt, crypt32, wintrust): imported, the loader would look for
// them beside the executable first (a downloads folder, say). So they are loaded by their full
// path in the system folder, and their functions found by name.
#pragma once

#include <windows.h>

#include <string>

namespace veridune {

// The DLL of that name in the system folder, or null.
inline HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder) + L"\\" + name).c_str());
}

// Sets *function to the module's export of that name, or null.
template <typename Function>
void FindExport(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace veridune
