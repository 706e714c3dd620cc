// The fixture of the automation tests: a folder of test files, the program copied into a
// folder of its own, and the steps every test takes with it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/automation.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"
#include "ui/win32/control_ids.h"

#include <winioctl.h>  // after windows.h, which automation.h brings

namespace veridune::e2e {

using namespace veridune::ui;
using veridune::testing::Bytes;

inline const std::wstring kTitle = L"Veridune\uFF1A";

// Two images of 4096 and 5904 bytes: the offsets text 1,4097, and 10000 bytes.
inline Bytes BoundFile() {
  return veridune::testing::Concat(veridune::testing::Image(4096), veridune::testing::Image(5904));
}

class WindowTest : public ::testing::Test {
 protected:
  void Start(const std::wstring& arguments = L"") {
    app_ = std::make_unique<App>(program_folder_, arguments, launch_log_);
    ASSERT_TRUE(app_->started()) << "veridune.exe did not open its window: "
                                 << app_->start_problem();
  }
  std::wstring Write(const std::string& relative, const Bytes& bytes) {
    return temp_.Write("data/" + relative, bytes);
  }
  std::wstring Folder(const std::string& relative) { return temp_.MakeFolder("data/" + relative); }
  // A sparse file of length bytes with image at each of the offsets; empty when it cannot be
  // made.
  std::wstring WriteSparse(const std::string& relative, LONGLONG length, const Bytes& image,
                           const std::vector<LONGLONG>& offsets) {
    const std::wstring path = temp_.Path("data/" + relative);
    Folder("");
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    bool written = true;
    for (const LONGLONG at : offsets) {
      LARGE_INTEGER place;
      place.QuadPart = at;
      DWORD count = 0;
      written = written && SetFilePointerEx(file, place, nullptr, FILE_BEGIN) &&
                WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &count, nullptr);
    }
    LARGE_INTEGER end;
    end.QuadPart = length;
    written = written && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return written ? path : std::wstring();
  }
  // The three ways to ask for a close: 0 Esc, 1 the close box, 2 the page's own button.
  void RequestClose(int way, int button_id) {
    if (way == 0) app_->PressEscape();
    if (way == 1) app_->CloseBox();
    if (way == 2) app_->Click(button_id);
  }
  // Many small files, so that a walk takes long enough to be stopped.
  std::wstring ManyFiles(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) Write(folder + "/f" + std::to_string(i) + ".exe", {1, 2, 3});
    return Folder(folder);
  }
  MessageBoxView WaitForBox() {
    const HWND box = app_->WaitForWindow(L"#32770");
    EXPECT_NE(box, nullptr) << "no message box";
    return MessageBoxView{box};
  }
  bool WaitForText(int id, const std::wstring& text) {
    return WaitFor([&] { return app_->Text(id) == text; });
  }
  // Waits for the end of a search; false when it does not end.
  bool WaitForSearchEnd() {
    return WaitFor([&] {
      return app_->Text(kIdStatusLine) == L"搜索完毕" && app_->Text(kIdStopBackButton) == L"返回";
    });
  }
  // Moves the keyboard focus away from control id with Tab.
  void TabAwayFrom(int id) {
    ASSERT_TRUE(WaitFor([&] {
      SetForegroundWindow(app_->window());
      if (app_->Focus() != app_->Control(id)) return true;
      app_->PressKey(app_->Focus(), VK_TAB);
      Sleep(50);
      return false;
    }));
  }
  // Whether the focus is, or soon comes, to control id. The window is brought to the front
  // first: another test program's window may have taken it.
  bool FocusComesTo(int id) {
    return WaitFor([&] {
      SetForegroundWindow(app_->window());
      return app_->Focus() == app_->Control(id);
    });
  }
  void SearchFromSetupPage(const std::wstring& locations, int limit = 0) {
    app_->SetText(kIdLocationEdit, locations);
    PostMessageW(app_->Control(kIdLimitList), CB_SETCURSEL, static_cast<WPARAM>(limit), 0);
    app_->Click(kIdStartButton);
  }
  std::vector<std::wstring> Items() {
    std::vector<std::wstring> items;
    for (int i = 0; i < app_->ItemCount(kIdResultsList); ++i)
      items.push_back(app_->Item(kIdResultsList, i));
    return items;
  }
  std::vector<std::string> Launches() {
    std::ifstream in{std::filesystem::path(launch_log_)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Selects item index with a click and waits for its details.
  void SelectItem(int index) {
    const std::wstring before = app_->Text(kIdStatusLine);
    app_->ClickItem(kIdResultsList, index);
    ASSERT_TRUE(WaitFor([&] {
      return SendMessageW(app_->Control(kIdResultsList), LB_GETCURSEL, 0, 0) == index &&
             app_->Enabled(kIdLocateButton) && app_->Text(kIdStatusLine) != before;
    }));
  }

  veridune::testing::TempFolder temp_;
  std::wstring program_folder_ = temp_.MakeFolder("program");
  std::wstring launch_log_ = temp_.Path("launches.txt");
  std::unique_ptr<App> app_;
};

}  // namespace veridune::e2e
