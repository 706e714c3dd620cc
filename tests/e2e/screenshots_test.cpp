// Not a check: takes the pictures of the window that the README shows. Disabled in test runs;
// scripts/screenshots.sh runs it with VERIDUNE_SCREENSHOTS naming the folder for the BMP files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/automation.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"
#include "ui/win32/control_ids.h"

namespace veridune::e2e {
namespace {

using namespace veridune::ui;
using veridune::testing::Bytes;

std::wstring ShotFolder() {
  wchar_t buffer[1024] = {};
  const DWORD length = GetEnvironmentVariableW(L"VERIDUNE_SCREENSHOTS", buffer, 1024);
  return std::wstring(buffer, length < 1024 ? length : 0);
}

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

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ShotFolder();
    if (folder_.empty()) GTEST_SKIP() << "VERIDUNE_SCREENSHOTS names no folder";
    Bytes joined = veridune::testing::Concat(veridune::testing::Image(40960),
                                             veridune::testing::Image(18000));
    veridune::testing::PlaceHeader(joined, 51200);
    setup_ = temp_.Write("下载/setup.exe", joined);
    player_ = temp_.Write("下载/工具/player.exe",
                          veridune::testing::Concat(veridune::testing::Filler(4096),
                                                    veridune::testing::Image(90000)));
    big_ = temp_.Path("下载/工具/光盘映像.iso");
    ASSERT_TRUE(WriteSparse(big_, 2100LL * 1000 * 1000));
    program_ = temp_.MakeFolder("Veridune");
  }
  void Shoot(const App& app, const wchar_t* name) {
    Sleep(300);  // the last paint reaches the screen
    ASSERT_TRUE(SaveWindowImage(app.window(), folder_ + L"\\" + name));
  }

  veridune::testing::TempFolder temp_;
  std::wstring folder_, setup_, player_, big_, program_;
};

TEST_F(Screenshots, DISABLED_SetupPage) {
  App app(program_, L"", temp_.Path("launches.txt"), temp_.Path("下载"));
  ASSERT_TRUE(app.started());
  app.SetText(kIdLocationEdit, temp_.Path("下载"));
  Shoot(app, L"setup.bmp");
}

TEST_F(Screenshots, DISABLED_SearchInProgress) {
  App app(program_, L"", temp_.Path("launches.txt"));
  ASSERT_TRUE(app.started());
  app.SetText(kIdLocationEdit, temp_.Path("下载"));
  PostMessageW(app.Control(kIdLimitList), CB_SETCURSEL, 3, 0);
  app.Click(kIdStartButton);
  // The scan of the long file is quick: the program is held still while the strip shows.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!IsWindowVisible(app.Control(kIdProgressStrip))) return false;
        app.Suspend();
        wchar_t text[32] = {};
        InternalGetWindowText(app.Control(kIdProgressStrip), text, 32);
        if (text[0] >= L'2' && text[0] <= L'6' && text[1] != L'.') return true;
        app.Resume();
        return false;
      },
      60000, 0));
  Shoot(app, L"searching.bmp");
  app.Resume();
}

TEST_F(Screenshots, DISABLED_ResultsWithASelectedItem) {
  App app(program_, L"\"" + setup_ + L"\" \"" + player_ + L"\"", temp_.Path("launches.txt"));
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(WaitFor([&] { return app.Text(kIdStopBackButton) == L"返回"; }));
  app.ClickItem(kIdResultsList, 0);
  ASSERT_TRUE(WaitFor([&] { return app.Enabled(kIdLocateButton); }));
  Shoot(app, L"results.bmp");
}

}  // namespace
}  // namespace veridune::e2e
