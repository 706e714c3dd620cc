// End to end: the properties box of a listed file, files dropped onto the window, and the list
// saved as a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "tests/e2e/automation.h"
#include "tests/e2e/window_test.h"
#include "tests/support/images.h"
#include "tests/support/pe_builder.h"
#include "ui/win32/control_ids.h"

namespace veridune::e2e {
namespace {

namespace support = veridune::testing;

Bytes Program(std::size_t size, bool library = false) {
  return support::BuildProgram(size, library);
}

// A picture with a program appended to it: the bytes a PNG begins with, then filler to 600.
Bytes Picture() {
  Bytes picture = support::Filler(600);
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(png), std::end(png), picture.begin());
  return support::Concat(picture, Program(8192));
}

std::wstring Hash(const Bytes& bytes, std::size_t from = 0, std::size_t to = 0) {
  Sha256 hash;
  hash.Update(bytes.data() + from, (to == 0 ? bytes.size() : to) - from);
  const std::string hex = HexDigest(hash.Finish());
  return std::wstring(hex.begin(), hex.end());
}

// The box's text for one image of a file.
std::wstring ImageText(int number, const std::wstring& offset, const std::wstring& kind,
                       const std::wstring& size, const std::wstring& placement,
                       const std::wstring& sha256) {
  return L"文件头" + std::to_wstring(number) + L"  偏移:" + offset +
         L"\r\n  格式:PE32+  机器:x86-64  子系统:gui  类型:" + kind + L"\r\n  大小:" + size +
         L"  位置:" + placement + L"  附加数据:0 B\r\n  SHA-256:" + sha256 + L"\r\n  签名:无签名";
}

class PropertiesTest : public WindowTest {
 protected:
  void SetUp() override {
    pair_ = support::Concat(Program(4096), Program(6144, true));
    pair_path_ = Write("pair.exe", pair_);
    picture_path_ = Write("假期 照片.png", Picture());
    gone_path_ = Write("gone.exe", pair_);
    ASSERT_NO_FATAL_FAILURE(
        Start(L"\"" + pair_path_ + L"\" \"" + picture_path_ + L"\" \"" + gone_path_ + L"\""));
    ASSERT_TRUE(WaitForSearchEnd());
    ASSERT_EQ(app_->ItemCount(kIdResultsList), 3);
  }
  // Opens the box of item index from the popup menu's command, and waits until it has read
  // everything it can.
  HWND OpenBox(int index, const std::wstring& name) {
    SelectItem(index);
    PostMessageW(app_->window(), WM_COMMAND, kIdMenuProperties, 0);
    return WaitForBox(name);
  }
  HWND WaitForBox(const std::wstring& name) {
    const HWND box = app_->WaitForWindow(L"#32770", name + L" 属性");
    EXPECT_NE(box, nullptr) << "no properties box";
    if (box == nullptr) return nullptr;
    EXPECT_TRUE(WaitFor([&] {
      const std::wstring status = Text(box, kIdPropertiesStatus);
      return status == L"读取完毕" || status.rfind(L"无法读取：", 0) == 0;
    }));
    return box;
  }
  static std::wstring Text(HWND box, int id) { return WindowText(GetDlgItem(box, id)); }
  bool Closed(HWND box) {
    return WaitFor([&] { return !IsWindow(box) && IsWindowEnabled(app_->window()); });
  }

  Bytes pair_;
  std::wstring pair_path_, picture_path_, gone_path_;
};

TEST_F(PropertiesTest, AJoinedPairShowsEachImageAndCopiesItAll) {
  const HWND box = OpenBox(0, L"pair.exe");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowEnabled(app_->window())) << "modal";
  EXPECT_EQ(GetWindow(box, GW_OWNER), app_->window());
  EXPECT_EQ(Text(box, kIdPropertiesPathLabel), L"文件:");
  EXPECT_EQ(Text(box, kIdPropertiesPath), pair_path_);
  EXPECT_EQ(Text(box, kIdPropertiesSizeLabel), L"大小:");
  EXPECT_EQ(Text(box, kIdPropertiesSize), L"10,240 B");
  EXPECT_EQ(Text(box, kIdPropertiesHashLabel), L"SHA-256:");
  EXPECT_EQ(Text(box, kIdPropertiesHash), Hash(pair_));
  EXPECT_EQ(Text(box, kIdPropertiesImagesLabel), L"文件头:");
  const std::wstring images =
      ImageText(1, L"0(0)", L"exe", L"4,096 B", L"文件开头", Hash(pair_, 0, 4096)) + L"\r\n" +
      ImageText(2, L"4096(1000)", L"dll", L"6,144 B", L"追加在前面的映像之后", Hash(pair_, 4096));
  EXPECT_EQ(Text(box, kIdPropertiesImages), images);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, kIdPropertiesProgress)));

  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
  PostMessageW(GetDlgItem(box, kIdPropertiesCopy), BM_CLICK, 0, 0);
  const std::wstring copied =
      L"文件:" + pair_path_ + L"\r\n大小:10,240 B\r\nSHA-256:" + Hash(pair_) + L"\r\n\r\n" +
      ImageText(1, L"0(0)", L"exe", L"4,096 B", L"文件开头", Hash(pair_, 0, 4096)) + L"\r\n\r\n" +
      ImageText(2, L"4096(1000)", L"dll", L"6,144 B", L"追加在前面的映像之后", Hash(pair_, 4096)) +
      L"\r\n";
  EXPECT_TRUE(WaitFor([&] { return ClipboardText() == copied; })) << ToUtf8(ClipboardText());

  // Esc closes it, whatever control has the focus.
  SetForegroundWindow(box);
  app_->PressKey(GetDlgItem(box, kIdPropertiesImages), VK_ESCAPE);
  EXPECT_TRUE(Closed(box));
  EXPECT_TRUE(app_->Visible(kIdResultsPage)) << "Esc went to the box, not to the window";
}

TEST_F(PropertiesTest, AProgramAppendedToAPictureIsShownAsAppended) {
  // A double click on the item opens the box too.
  SelectItem(1);
  RECT item = {};
  SendMessageW(app_->Control(kIdResultsList), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  PostMessageW(app_->Control(kIdResultsList), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(app_->Control(kIdResultsList), WM_LBUTTONUP, 0, at);
  const HWND box = WaitForBox(L"假期 照片.png");
  ASSERT_NE(box, nullptr);
  const Bytes picture = Picture();
  EXPECT_EQ(Text(box, kIdPropertiesSize), L"8,792 B");
  EXPECT_EQ(Text(box, kIdPropertiesHash), Hash(picture));
  EXPECT_EQ(Text(box, kIdPropertiesImages), ImageText(1, L"600(258)", L"exe", L"8,192 B",
                                                      L"追加在前面的映像之后", Hash(picture, 600)));
  // The close box closes it.
  PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Closed(box));
}

TEST_F(PropertiesTest, AFileRemovedSinceTheSearchSaysItCannotBeRead) {
  ASSERT_TRUE(DeleteFileW(gone_path_.c_str()));
  const HWND box = OpenBox(2, L"gone.exe");
  ASSERT_NE(box, nullptr);
  const std::wstring status = Text(box, kIdPropertiesStatus);
  EXPECT_EQ(status.rfind(L"无法读取：", 0), 0u);
  EXPECT_GT(status.size(), std::wstring(L"无法读取：").size()) << "and the reason";
  EXPECT_EQ(Text(box, kIdPropertiesSize), L"");
  EXPECT_EQ(Text(box, kIdPropertiesHash), L"");
  EXPECT_EQ(Text(box, kIdPropertiesImages), L"");
  // Its button closes it.
  PostMessageW(GetDlgItem(box, kIdPropertiesClose), BM_CLICK, 0, 0);
  EXPECT_TRUE(Closed(box));
}

TEST_F(PropertiesTest, AFileReplacedByAnotherOfTheSameNameIsNotShown) {
  Write("gone.exe", Program(10240));  // the same length: the header at 4096 is gone
  const HWND box = OpenBox(2, L"gone.exe");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box, kIdPropertiesStatus), L"无法读取：文件在搜索之后已经改变。");
  EXPECT_EQ(Text(box, kIdPropertiesImages), L"");
  PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Closed(box));
}

// A file of 3 GiB (sparse): its hashing shows how far it has come, and closing the box stops it.
TEST_F(WindowTest, TheBoxOfALargeFileShowsTheHashingAndClosesWhileItRuns) {
  const std::wstring huge =
      WriteSparse("huge.bin", 3LL << 30, Program(4096), {0LL, (3LL << 30) - 10000});
  ASSERT_FALSE(huge.empty());
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + huge + L"\""));
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdStopBackButton) == L"返回"; }, 110000, 50));
  ASSERT_EQ(Items(), std::vector<std::wstring>{huge});
  SelectItem(0);
  PostMessageW(app_->window(), WM_COMMAND, kIdMenuProperties, 0);
  const HWND box = app_->WaitForWindow(L"#32770", L"huge.bin 属性");
  ASSERT_NE(box, nullptr);
  std::wstring status;
  ASSERT_TRUE(WaitFor([&] {
    status = WindowText(GetDlgItem(box, kIdPropertiesStatus));
    return status.rfind(L"正在计算SHA-256：", 0) == 0 && status != L"正在计算SHA-256：0%";
  }));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(box, kIdPropertiesProgress)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(box, kIdPropertiesCopy))) << "not yet read whole";
  EXPECT_EQ(WindowText(GetDlgItem(box, kIdPropertiesHash)), L"");
  PostMessageW(GetDlgItem(box, kIdPropertiesClose), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(box) && IsWindowEnabled(app_->window()); }));
  DeleteFileW(huge.c_str());
}

// Files and folders dropped onto the window.

class DropTest : public WindowTest {};

TEST_F(DropTest, DroppedFilesAndFoldersAreExaminedAsNamesOnTheCommandLine) {
  const std::wstring spaced = Write("My Tools/a b.exe", BoundFile());
  const std::wstring chinese = Write("数据/捆绑 文件.dat", BoundFile());
  // A path longer than MAX_PATH.
  const std::string deep =
      std::string(90, 'd') + "/" + std::string(90, 'e') + "/" + std::string(90, 'f') + "/long.exe";
  const std::wstring long_path = Write(deep, BoundFile());
  ASSERT_GT(long_path.size(), 300u);
  Write("tree/setup.exe", BoundFile());
  Write("tree/plain.exe", support::Image(8192));
  Write("tree/sub/inner.bin", BoundFile());
  const std::wstring tree = Folder("tree");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(app_->DropFiles({spaced, chinese, long_path, tree}));
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_TRUE(app_->Visible(kIdResultsPage));
  EXPECT_EQ(Items(), (std::vector<std::wstring>{spaced, chinese, long_path, tree + L"\\setup.exe",
                                                tree + L"\\sub\\inner.bin"}));
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从6个文件中搜索到5个");

  // Dropped on the results page: the list begins anew.
  SelectItem(0);
  ASSERT_TRUE(app_->DropFiles({chinese}));
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdCountLabel) == L"从1个文件中搜索到1个"; }));
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(Items(), std::vector<std::wstring>{chinese});
  EXPECT_FALSE(app_->Enabled(kIdLocateButton));
}

TEST_F(DropTest, ADropDuringASearchIsIgnoredAndTheSearchGoesOn) {
  const int files = 2000;
  const std::wstring folder = ManyFiles("many", files);
  const std::wstring bound = Write("bound.exe", BoundFile());
  ASSERT_NO_FATAL_FAILURE(Start());
  SearchFromSetupPage(folder);
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdStatusLine).rfind(L"搜索：", 0) == 0; }));
  // Held still at its first files, so that the drop comes while most of the walk is ahead.
  app_->Suspend();
  const bool dropped = app_->DropFiles({bound});
  app_->Resume();
  ASSERT_TRUE(dropped);
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从" + std::to_wstring(files) + L"个文件中搜索到0个");
  EXPECT_EQ(app_->ItemCount(kIdResultsList), 0);
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "no box";
  // Once the search has ended a drop is taken.
  ASSERT_TRUE(app_->DropFiles({bound}));
  ASSERT_TRUE(WaitFor([&] { return app_->ItemCount(kIdResultsList) == 1; }));
}

// The list saved as a file, compared with the CLI's report by tests/e2e/csv_against_cli.py,
// which runs this test alone with VERIDUNE_EXPORT_OUT naming a folder: the files examined are
// written there, the list file as list.csv, and the paths it must hold, in order, one a line
// in expected.txt (UTF-8). VERIDUNE_EXPORT_SIGNED may name files the script put in that folder
// (signed programs joined after another), separated by "|": they are listed last.
TEST(CsvExport, WritesTheListedFilesInTheirOrder) {
  const char* out = std::getenv("VERIDUNE_EXPORT_OUT");
  if (out == nullptr) GTEST_SKIP() << "run by tests/e2e/csv_against_cli.py";
  const std::wstring folder = FromUtf8(out);
  const auto write = [&](const std::wstring& name, const Bytes& bytes) {
    const std::wstring path = folder + L"\\" + name;
    std::ofstream file(std::filesystem::path(path), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  std::vector<std::wstring> files = {
      write(L"pair.exe", support::Concat(Program(4096), Program(6144, true))),
      write(L"假期 照片.png", Picture()),
      write(L"removed.exe", BoundFile()),
      write(L"逗号,在名字里.dat", support::Concat(Program(4096), support::Image(5000))),
      write(L"signed.exe", support::Concat(support::BuildPe({.sections = {{0x400, 0xC00}},
                                                             .certificate_offset = 0x1000,
                                                             .certificate_size = 0x200},
                                                            0x1200),
                                           Program(4096))),
  };
  std::vector<std::size_t> listed = {0, 1, 3, 4};
  // Wide: the names are Chinese, and the narrow environment is in the ANSI code page.
  if (const wchar_t* signed_names = _wgetenv(L"VERIDUNE_EXPORT_SIGNED")) {
    const std::wstring names = signed_names;
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
      end = std::min(names.find(L'|', at), names.size());
      listed.push_back(files.size());
      files.push_back(folder + L"\\" + names.substr(at, end - at));
    }
  }
  const std::wstring program = folder + L"\\program";
  CreateDirectoryW(program.c_str(), nullptr);
  std::wstring arguments;
  for (const std::wstring& file : files) arguments += L"\"" + file + L"\" ";
  App app(program, arguments, folder + L"\\launches.txt");
  ASSERT_TRUE(app.started()) << app.start_problem();
  ASSERT_TRUE(WaitFor([&] { return app.Text(kIdStopBackButton) == L"返回"; }));
  std::string shown;
  for (int k = 0; k < app.ItemCount(kIdResultsList); ++k) {
    shown += ToUtf8(app.Item(kIdResultsList, k)) + "\n";
  }
  ASSERT_EQ(app.ItemCount(kIdResultsList), static_cast<int>(files.size())) << shown;
  // The third is removed from the list: it is not written.
  app.ClickItem(kIdResultsList, 2);
  ASSERT_TRUE(WaitFor([&] { return app.Enabled(kIdLocateButton); }));
  PostMessageW(app.window(), WM_COMMAND, kIdMenuRemove, 0);
  ASSERT_TRUE(
      WaitFor([&] { return app.ItemCount(kIdResultsList) == static_cast<int>(listed.size()); }));

  PostMessageW(app.window(), WM_COMMAND, kIdMenuExport, 0);
  const HWND dialog = app.WaitForWindow(L"#32770", L"导出列表");
  ASSERT_NE(dialog, nullptr) << "no save dialog";
  const std::wstring list = folder + L"\\list.csv";
  SaveAs(dialog, list);
  // The export box closes itself once the file is written, and the window answers again.
  ASSERT_TRUE(WaitFor([&] { return GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES; }));
  ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(app.window()) != FALSE; }));
  // The owner is enabled again a moment before the box is gone.
  EXPECT_TRUE(WaitFor([&] { return app.FindWindowOfClass(L"#32770") == nullptr; }))
      << "no box left, no failure to report";
  const Bytes written = support::ReadWholeFile(list);
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 3), (Bytes{0xEF, 0xBB, 0xBF}));

  std::ofstream expected(std::filesystem::path(folder + L"\\expected.txt"), std::ios::binary);
  for (const std::size_t k : listed) expected << ToUtf8(files[k]) << "\n";
}

}  // namespace
}  // namespace veridune::e2e
