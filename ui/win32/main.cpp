// veridune.exe: the start sequence.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include "app/command_line.h"
#include "app/startup_values.h"
#include "detect/signature_file.h"
#include "detect/signatures.h"
#include "platform/file_system.h"
#include "platform/launcher.h"
#include "platform/process_hardening.h"
#include "platform/process_info.h"
#include "ui/win32/main_window.h"

namespace {

// PEHeader.ini beside the program, found when it is hidden or read-only, not when it is a
// system file.
bool FindSignatureFile(const std::wstring& folder, std::wstring* path) {
  const std::wstring query = folder + L"PEHeader.ini";
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(query.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = !(data.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  } while (!found && FindNextFileW(find, &data));
  FindClose(find);
  if (found) *path = folder + data.cFileName;
  return found;
}

int Run(HINSTANCE instance) {
  using namespace veridune;
  const std::wstring command_text = TrimSpaces(TextAfterProgramName(GetCommandLineW()));

  // A drive without a disk is a failure to read, never a dialog of the system's.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  const std::wstring program_folder = ProgramFolderOf(ProgramPath());
  Signatures signatures;
  std::wstring signature_file;
  if (FindSignatureFile(program_folder, &signature_file)) {
    LoadSignatures(RealFileSystem(), signature_file, signatures);  // an unreadable file adds nothing
  }
  ui::MainWindow window(
      instance, ui::WindowCore{RealFileSystem(), signatures, RealLauncher(), program_folder});
  if (!window.Create()) return 1;
  window.controller().Load(PathDisplayWidth(ui::kListWidthTwips, window.LineWidthTwips(L"C")));
  window.controller().Start(command_text);
  return window.RunMessageLoop();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Often started from a downloads folder: no DLL may be picked up from there.
  veridune::RestrictDllLoading();
  try {
    return Run(instance);
  } catch (...) {
    return 3;
  }
}
