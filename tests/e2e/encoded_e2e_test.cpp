// End to end: the setup page's "也查找编码隐藏的程序". A program of Wine's, stored XORed behind
// other bytes at test time, is listed by a search with the box ticked, named in the details
// and read in the properties box through its decoded view; with the box as it starts, unticked,
// the same search does not list it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "tests/e2e/automation.h"
#include "tests/e2e/window_test.h"
#include "tests/support/images.h"
#include "ui/win32/control_ids.h"

namespace veridune::e2e {
namespace {

namespace support = veridune::testing;

// One of Wine's own programs, as Wine shows Linux's folders; empty when it is not there.
Bytes WineProgram(const wchar_t* name) {
  const std::filesystem::path path =
      std::wstring(L"Z:\\usr\\lib\\x86_64-linux-gnu\\wine\\x86_64-windows\\") + name;
  std::ifstream in(path, std::ios::binary);
  // A file that could not be opened leaves the stream failed, so both iterators compare equal and
  // the result is empty; SetUp turns that into a skip.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The digest's hex digits are plain ASCII, so widening them one char at a time is enough to
// compare them with window text.
std::wstring Hash(const Bytes& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  const std::string hex = HexDigest(hash.Finish());
  return std::wstring(hex.begin(), hex.end());
}

// Gives each test a folder of three files and a started program: one file hides an encoded
// program, one is a plain bound file and one is a short text. The searches differ only in whether
// the first is listed.
class EncodedWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    program_ = WineProgram(L"hostname.exe");
    // Also catches the empty result of a program that is not there. A skip in SetUp keeps the test
    // body from running.
    if (program_.size() < 4096) GTEST_SKIP() << "no program of Wine's to store";
    Bytes stored = program_;
    const std::uint8_t key[] = {0x5A, 0x3C, 0x11};
    // The key repeats every three bytes, counted from the program's first byte: bytes 0, 1 and 2
    // take 5A, 3C and 11, and byte 3 takes 5A again.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] ^= key[i % 3];
    // The 3000 filler bytes fix where the encoded program begins, which the tests expect to read
    // as 3000(BB8).
    hidden_ = Write("enc/photo.dat", support::Concat(support::Filler(3000), stored));
    pair_ = Write("enc/pair.exe", BoundFile());
    // Never listed, but counted: it is the third of the 3 files in the count label.
    Write("enc/notes.txt", {'h', 'i'});
    folder_ = Folder("enc");
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  bool Ticked() const {
    return SendMessageW(app_->Control(kIdDecodeBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  // A click toggles the box, so it is sent only when the state differs. The click is posted, hence
  // the wait before a search may rely on the new state.
  void Tick(bool ticked) {
    if (Ticked() != ticked) app_->Click(kIdDecodeBox);
    ASSERT_TRUE(WaitFor([&] { return Ticked() == ticked; }));
  }
  // Returns a set, so that callers need not depend on the list's order. The checks here are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::set<std::wstring> SearchAll() {
    SearchFromSetupPage(folder_, 3);  // "搜索所有文件"
    EXPECT_TRUE(WaitForSearchEnd());
    const std::vector<std::wstring> items = Items();
    return std::set<std::wstring>(items.begin(), items.end());
  }
  // Gives -1 for a path that is not listed; callers assert on it before selecting.
  int IndexOf(const std::wstring& path) {
    const std::vector<std::wstring> items = Items();
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (items[k] == path) return static_cast<int>(k);
    }
    return -1;
  }
  void BackToSetup() {
    app_->Click(kIdStopBackButton);
    ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdSetupPage); }));
  }

  // The bytes before encoding, kept to check the hash and the split file against.
  Bytes program_;
  std::wstring hidden_, pair_, folder_;
};

TEST_F(EncodedWindowTest, TheBoxStartsUntickedBesideTheButtonsAndOverlapsNothing) {
  EXPECT_FALSE(Ticked());
  EXPECT_EQ(app_->Text(kIdDecodeBox), L"也查找编码隐藏的程序");
  EXPECT_TRUE(app_->Visible(kIdDecodeBox));
  const HWND box = app_->Control(kIdDecodeBox);
  RECT ours = {};
  GetWindowRect(box, &ours);
  RECT page = {};
  GetWindowRect(app_->Control(kIdSetupPage), &page);
  RECT inside = {};
  // The intersection equals the box's own rectangle only when the box lies wholly within the page.
  EXPECT_TRUE(IntersectRect(&inside, &ours, &page) && EqualRect(&inside, &ours)) << "on the page";
  for (const int id :
       {kIdLocationLabel, kIdLocationEdit, kIdDriveList, kIdFolderList, kIdLimitLabel, kIdLimitList,
        kIdMultiExtensionBox, kIdHelpButton, kIdStartButton, kIdExitButton}) {
    RECT other = {};
    GetWindowRect(app_->Control(id), &other);
    // IntersectRect returns zero when the rectangles share no area, so controls that merely touch
    // pass.
    EXPECT_FALSE(IntersectRect(&inside, &ours, &other)) << "overlaps control " << id;
  }
}

TEST_F(EncodedWindowTest, TickedListsTheFileOfAnEncodedProgramAndUntickedDoesNot) {
  ASSERT_NO_FATAL_FAILURE(Tick(true));
  EXPECT_EQ(SearchAll(), (std::set<std::wstring>{hidden_, pair_}));
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从3个文件中搜索到2个");

  const int index = IndexOf(hidden_);
  ASSERT_GE(index, 0);
  ASSERT_NO_FATAL_FAILURE(SelectItem(index));
  const std::wstring details = app_->Text(kIdStatusLine);
  EXPECT_EQ(details.rfind(L"文件:photo.dat  大小:", 0), 0u) << ToUtf8(details);
  const std::wstring named = L"\r\n编码的程序1  偏移:3000(BB8)  编码:XOR 5A3C11";
  // Compares the end of the text. The min keeps the start at 0 when details is shorter than named,
  // where the unsigned subtraction would wrap and substr would throw.
  EXPECT_EQ(details.substr(details.size() - std::min(details.size(), named.size())), named)
      << ToUtf8(details);

  // The properties box reads it through its decoded view: the program's own bytes.
  PostMessageW(app_->window(), WM_COMMAND, kIdMenuProperties, 0);
  const HWND box = app_->WaitForWindow(L"#32770", L"photo.dat 属性");
  ASSERT_NE(box, nullptr);
  // The box fills in while it reads, so the images text is taken only after the status says
  // reading is done.
  ASSERT_TRUE(WaitFor([&] {
    return WindowText(GetDlgItem(box, kIdPropertiesStatus)) == L"读取完毕";
  })) << ToUtf8(WindowText(GetDlgItem(box, kIdPropertiesStatus)));
  const std::wstring images = WindowText(GetDlgItem(box, kIdPropertiesImages));
  const std::wstring block =
      L"编码的程序1  偏移:3000(BB8)  编码:XOR 5A3C11\r\n  格式:PE32+  机器:x86-64";
  EXPECT_NE(images.find(block), std::wstring::npos) << ToUtf8(images);
  // The hash is of the unencoded bytes, so hashing the stored bytes as they lie in the file would
  // not match.
  EXPECT_NE(images.find(L"  SHA-256:" + Hash(program_) + L"\r\n  签名:"), std::wstring::npos)
      << ToUtf8(images);
  PostMessageW(GetDlgItem(box, kIdPropertiesClose), BM_CLICK, 0, 0);
  // The main window must be enabled again, not just the box gone, before the next click on it.
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) && IsWindowEnabled(app_->window()); }));

  ASSERT_NO_FATAL_FAILURE(BackToSetup());
  // The same running program searches the same folder again, so the box alone accounts for the
  // different result.
  ASSERT_NO_FATAL_FAILURE(Tick(false));
  EXPECT_EQ(SearchAll(), std::set<std::wstring>{pair_});
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从3个文件中搜索到1个");
}

// With the box ticked, "文件分解" writes the decoded program as --carve names it (the
// program's own bytes) and the list file names it in a column of its own.
TEST_F(EncodedWindowTest, TickedSplitWritesTheDecodedProgramAndTheListNamesIt) {
  ASSERT_NO_FATAL_FAILURE(Tick(true));
  ASSERT_EQ(SearchAll(), (std::set<std::wstring>{hidden_, pair_}));
  const int index = IndexOf(hidden_);
  ASSERT_GE(index, 0);
  ASSERT_NO_FATAL_FAILURE(SelectItem(index));
  app_->Click(kIdSplitButton);
  ASSERT_TRUE(WaitFor([&] { return Launches().size() == 1; }));
  const std::wstring folder = program_folder_ + L"\\photo\\";
  // The folder already ends in a backslash and a second one is expected before the closing quote:
  // in Windows argument parsing a single one there would escape the quote.
  EXPECT_EQ(Launches()[0], "Explorer \"" + ToUtf8(folder) + "\\\"");
  EXPECT_EQ(support::ReadWholeFile(folder + L"photo_decoded_#1.exe"), program_);
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "a split that works shows nothing";

  PostMessageW(app_->window(), WM_COMMAND, kIdMenuExport, 0);
  const HWND dialog = app_->WaitForWindow(L"#32770", L"导出列表");
  ASSERT_NE(dialog, nullptr) << "no save dialog";
  const std::wstring list = Folder("out") + L"\\list.csv";
  SaveAs(dialog, list);
  ASSERT_TRUE(WaitFor([&] { return GetFileAttributesW(list.c_str()) != INVALID_FILE_ATTRIBUTES; }));
  // The file can exist before it is completely written, so the test also waits for the dialogs to
  // go before reading it.
  ASSERT_TRUE(WaitFor([&] { return app_->FindWindowOfClass(L"#32770") == nullptr; }));
  const Bytes written = support::ReadWholeFile(list);
  const std::string csv(written.begin(), written.end());
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF文件,大小,文件头数,偏移,类型,签名,编码的程序\r\n", 0), 0u)
      << csv;
  // The leading comma and the line end show that the text is the last field of its row, written
  // without quotes.
  EXPECT_NE(csv.find(",编码的程序1  偏移:3000(BB8)  编码:XOR 5A3C11\r\n"), std::string::npos)
      << csv;
}

}  // namespace
}  // namespace veridune::e2e
