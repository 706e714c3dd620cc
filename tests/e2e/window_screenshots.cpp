// Takes the pictures of the window that the README shows: the real veridune.exe (VERIDUNE_EXE),
// driven from outside as the automation tests drive it, saved as setup.bmp, searching.bmp,
// results.bmp, properties.bmp (the properties box of a listed file) and help.bmp. Not a check;
// scripts/screenshots.sh runs it under Wine on a virtual display, at each DPI it shows.
//   window_screenshots FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/e2e/automation.h"
#include "tests/support/images.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_folder.h"
#include "ui/help/help_ids.h"
#include "ui/win32/control_ids.h"

namespace {

using namespace veridune::ui;
using veridune::e2e::App;
using veridune::e2e::WaitFor;
namespace images = veridune::testing;

// A file of length bytes that takes no room on disk: a long scan of zeros.
bool WriteSparse(const std::wstring& path, LONGLONG length) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = length;
  const bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return ok;
}

// A folder of bound and plain files to search, and the folder the program is copied into.
struct Scene {
  veridune::testing::TempFolder temp;
  std::wstring setup, player, program;

  bool Make() {
    // A program and a library joined, and a header inside the library.
    images::Bytes joined =
        images::Concat(images::BuildProgram(40960), images::BuildProgram(18000, true));
    images::PlaceHeader(joined, 51200);
    setup = temp.Write("下载/setup.exe", joined);
    player = temp.Write("下载/工具/player.exe",
                        images::Concat(images::Filler(4096), images::Image(90000)));
    program = temp.MakeFolder("Veridune");
    return WriteSparse(temp.Path("下载/工具/光盘映像.iso"), 2100LL * 1000 * 1000);
  }
};

bool Shoot(HWND window, const std::wstring& folder, const wchar_t* name) {
  Sleep(300);  // the last paint reaches the screen
  if (veridune::e2e::SaveWindowImage(window, folder + L"\\" + name)) return true;
  std::fwprintf(stderr, L"could not save %ls\n", name);
  return false;
}

bool SetupPage(Scene& scene, const std::wstring& folder) {
  App app(scene.program, L"", scene.temp.Path("launches.txt"), scene.temp.Path("下载"));
  if (!app.started()) return false;
  app.SetText(kIdLocationEdit, scene.temp.Path("下载"));
  return Shoot(app.window(), folder, L"setup.bmp");
}

bool SearchInProgress(Scene& scene, const std::wstring& folder) {
  App app(scene.program, L"", scene.temp.Path("launches.txt"));
  if (!app.started()) return false;
  app.SetText(kIdLocationEdit, scene.temp.Path("下载"));
  PostMessageW(app.Control(kIdLimitList), CB_SETCURSEL, 3, 0);
  app.Click(kIdStartButton);
  // The scan of the long file is quick: the program is held still while the strip shows.
  const bool shown = WaitFor(
      [&] {
        if (!IsWindowVisible(app.Control(kIdProgressStrip))) return false;
        app.Suspend();
        wchar_t text[32] = {};
        InternalGetWindowText(app.Control(kIdProgressStrip), text, 32);
        if (text[0] >= L'2' && text[0] <= L'6' && text[1] != L'.') return true;
        app.Resume();
        return false;
      },
      60000, 0);
  if (!shown) return false;
  const bool saved = Shoot(app.window(), folder, L"searching.bmp");
  app.Resume();
  return saved;
}

// The results with the first file selected, then that file's properties box.
bool ResultsAndProperties(Scene& scene, const std::wstring& folder) {
  App app(scene.program, L"\"" + scene.setup + L"\" \"" + scene.player + L"\"",
          scene.temp.Path("launches.txt"));
  if (!app.started()) return false;
  if (!WaitFor([&] { return app.Text(kIdStopBackButton) == L"返回"; })) return false;
  app.ClickItem(kIdResultsList, 0);
  if (!WaitFor([&] { return app.Enabled(kIdLocateButton); })) return false;
  if (!Shoot(app.window(), folder, L"results.bmp")) return false;
  PostMessageW(app.window(), WM_COMMAND, kIdMenuProperties, 0);
  const HWND box = app.WaitForWindow(L"#32770");
  return box != nullptr && WaitFor([&] {
           return veridune::e2e::WindowText(GetDlgItem(box, kIdPropertiesStatus)) == L"读取完毕";
         }) &&
         Shoot(box, folder, L"properties.bmp");
}

bool HelpPage(Scene& scene, const std::wstring& folder) {
  App app(scene.program, L"", scene.temp.Path("launches.txt"));
  if (!app.started()) return false;
  app.Click(kIdHelpButton);
  if (!WaitFor([&] { return app.Visible(kIdHelpPage); })) return false;
  return Shoot(app.window(), folder, L"help.bmp");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputws(L"usage: window_screenshots FOLDER\n", stderr);
    return 2;
  }
  const std::wstring folder = argv[1];
  struct Shot {
    const wchar_t* name;
    bool (*take)(Scene&, const std::wstring&);
  };
  int failed = 0;
  for (const Shot& shot :
       {Shot{L"the setup page", SetupPage}, Shot{L"a search in progress", SearchInProgress},
        Shot{L"the results and the properties box", ResultsAndProperties},
        Shot{L"the help page", HelpPage}}) {
    Scene scene;  // each picture from a fresh folder, with a fresh copy of the program
    if (!scene.Make() || !shot.take(scene, folder)) {
      std::fwprintf(stderr, L"no picture of %ls\n", shot.name);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
