// Takes the pictures of the window that the README shows: the real veridune.exe (VERIDUNE_EXE),
// driven from outside as the automation tests drive it, saved as setup.bmp, searching.bmp,
// results.bmp, properties.bmp (the properties box of a listed file), help.bmp and, given a file
// with a signed program joined into it (VERIDUNE_SIGNED_FILE), signature.bmp: its properties
// box with the signatures checked, and export.bmp: the export box of "导出列表" while it checks
// a signature over a long image. Not a check;
// scripts/screenshots.sh runs it under Wine on a virtual display, at each DPI it shows.
//   window_screenshots FOLDER
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The properties box of the selected file, once everything is read.
bool PropertiesBox(App& app, const std::wstring& folder, const wchar_t* name) {
  PostMessageW(app.window(), WM_COMMAND, kIdMenuProperties, 0);
  const HWND box = app.WaitForWindow(L"#32770");
  return box != nullptr && WaitFor([&] {
           return veridune::e2e::WindowText(GetDlgItem(box, kIdPropertiesStatus)) == L"读取完毕";
         }) &&
         Shoot(box, folder, name);
}

// The search of the names on the program's command line done, and the first file selected.
bool FirstListedSelected(App& app) {
  if (!app.started()) return false;
  if (!WaitFor([&] { return app.Text(kIdStopBackButton) == L"返回"; })) return false;
  app.ClickItem(kIdResultsList, 0);
  return WaitFor([&] { return app.Enabled(kIdLocateButton); });
}

// The results with the first file selected, then that file's properties box.
bool ResultsAndProperties(Scene& scene, const std::wstring& folder) {
  App app(scene.program, L"\"" + scene.setup + L"\" \"" + scene.player + L"\"",
          scene.temp.Path("launches.txt"));
  if (!FirstListedSelected(app)) return false;
  if (!Shoot(app.window(), folder, L"results.bmp")) return false;
  return PropertiesBox(app, folder, L"properties.bmp");
}

// The properties box of the file VERIDUNE_SIGNED_FILE names; nothing to take without one.
bool SignedProperties(Scene& scene, const std::wstring& folder) {
  const wchar_t* signed_file = _wgetenv(L"VERIDUNE_SIGNED_FILE");
  if (signed_file == nullptr || *signed_file == L'\0') return true;
  App app(scene.program, L"\"" + std::wstring(signed_file) + L"\"",
          scene.temp.Path("launches.txt"));
  return FirstListedSelected(app) && PropertiesBox(app, folder, L"signature.bmp");
}

// The signed file with room inserted before its last image's certificate table, the
// table's entry moved on: a signature over hundreds of megabytes (of a sparse run of zeros),
// which holds no more but takes a while to check. False when the file is not as expected.
bool WriteLongSigned(const std::wstring& from, const std::wstring& to) {
  std::vector<std::uint8_t> bytes = veridune::testing::ReadWholeFile(from);
  const auto get = [&](std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int k = size - 1; k >= 0; --k)
      value = value << 8 | (at + k < bytes.size() ? bytes[at + k] : 0);
    return value;
  };
  // The last "MZ" whose e_lfanew leads to "PE\0\0": the signed program joined last.
  std::size_t image = bytes.size();
  for (std::size_t at = bytes.size() - 2; at-- > 0 && image == bytes.size();) {
    if (bytes[at] != 'M' || bytes[at + 1] != 'Z') continue;
    const std::size_t pe = at + get(at + 0x3C, 4);
    if (pe + 4 < bytes.size() && get(pe, 4) == 0x4550) image = at;
  }
  if (image == bytes.size()) return false;
  const std::size_t optional = image + get(image + 0x3C, 4) + 24;
  const std::size_t entry = optional + (get(optional, 2) == 0x20B ? 112 : 96) + 4 * 8;
  const std::uint64_t table = image + get(entry, 4);
  if (get(entry + 4, 4) == 0 || table > bytes.size()) return false;
  constexpr std::uint32_t kRoom = 400u << 20;
  veridune::testing::PutLe(bytes, entry, get(entry, 4) + kRoom, 4);
  const HANDLE file = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  LARGE_INTEGER after;
  after.QuadPart = static_cast<LONGLONG>(table) + kRoom;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(table), &written, nullptr) &&
                  SetFilePointerEx(file, after, nullptr, FILE_BEGIN) &&
                  WriteFile(file, bytes.data() + table, static_cast<DWORD>(bytes.size() - table),
                            &written, nullptr);
  CloseHandle(file);
  return ok;
}

// The export box of three listed files, held still while it checks the second's signature.
bool ExportBox(Scene& scene, const std::wstring& folder) {
  const wchar_t* signed_file = _wgetenv(L"VERIDUNE_SIGNED_FILE");
  if (signed_file == nullptr || *signed_file == L'\0') return true;
  const std::wstring long_signed = scene.temp.Path("下载/安装程序.exe");
  if (!WriteLongSigned(signed_file, long_signed)) return false;
  App app(scene.program,
          L"\"" + scene.setup + L"\" \"" + long_signed + L"\" \"" + scene.player + L"\"",
          scene.temp.Path("launches.txt"));
  if (!app.started() || !WaitFor([&] { return app.Text(kIdStopBackButton) == L"返回"; })) {
    return false;
  }
  PostMessageW(app.window(), WM_COMMAND, kIdMenuExport, 0);
  const HWND dialog = app.WaitForWindow(L"#32770", L"导出列表");
  if (dialog == nullptr) return false;
  veridune::e2e::SaveAs(dialog, scene.temp.Path("下载/捆绑文件列表.csv"));
  const HWND box = app.WaitForWindow(L"#32770", L"正在导出列表");
  const bool shown =
      box != nullptr &&
      WaitFor(
          [&] {
            if (veridune::e2e::WindowText(GetDlgItem(box, kIdExportStatus)) != L"正在导出：1 / 3") {
              return false;
            }
            app.Suspend();
            return true;
          },
          20000, 0);
  if (!shown) return false;
  const bool saved = Shoot(box, folder, L"export.bmp");
  app.Resume();
  return saved;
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
        Shot{L"the help page", HelpPage},
        Shot{L"the properties of a file with a signed program joined", SignedProperties},
        Shot{L"the export box", ExportBox}}) {
    Scene scene;  // each picture from a fresh folder, with a fresh copy of the program
    if (!scene.Make() || !shot.take(scene, folder)) {
      std::fwprintf(stderr, L"no picture of %ls\n", shot.name);
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
