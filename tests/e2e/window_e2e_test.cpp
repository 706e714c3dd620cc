// End to end: the real veridune.exe, driven from outside under the real window system.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/automation.h"
#include "tests/e2e/window_test.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"
#include "ui/help/help_ids.h"
#include "ui/win32/control_ids.h"

namespace veridune::e2e {
namespace {

using namespace veridune::ui;
using veridune::testing::Bytes;

// With no arguments the setup page is shown alone and the location edit stays empty, which is the
// state the later tests begin from when they call Start().
TEST_F(WindowTest, OpensOnTheSetupPageWithItsStartState) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(WindowText(app_->window()), kTitle);
  EXPECT_TRUE(app_->Visible(kIdSetupPage));
  EXPECT_FALSE(app_->Visible(kIdResultsPage));
  EXPECT_FALSE(app_->Visible(kIdHelpPage));
  EXPECT_EQ(app_->Text(kIdLocationEdit), L"");
  EXPECT_EQ(app_->Text(kIdLimitList), L"仅搜索EXE文件");
  EXPECT_EQ(SendMessageW(app_->Control(kIdMultiExtensionBox), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  RECT client;
  GetClientRect(app_->window(), &client);
  EXPECT_EQ(client.right, 480);  // 7200 twips at 96 DPI
  // At 15 twips to a pixel, 228 pixels are 3420 twips.
  EXPECT_EQ(client.bottom, 228);
}

TEST_F(WindowTest, AClickOnAFolderOpensItAndReplacesTheLocations) {
  const std::wstring start = Folder("start");
  const std::wstring sub = Folder("start/子文件夹");
  // Builds the App directly instead of through Start, because the list needs a known start folder,
  // given here as the fourth argument.
  app_ = std::make_unique<App>(program_folder_, L"", launch_log_, start);
  ASSERT_TRUE(app_->started()) << app_->start_problem();
  // Two locations are typed first, so that the exact comparison after the click shows the folder
  // replaced both of them and was not appended.
  app_->SetText(kIdLocationEdit, L"C:\\A;C:\\B");
  const HWND folder_list = app_->Control(kIdFolderList);
  // -1 means that no entry matched. The assertion below then ends the test before an invalid index
  // is clicked.
  int entry = -1;
  for (int i = 0; i < app_->ItemCount(kIdFolderList); ++i) {
    if (app_->Item(kIdFolderList, i).find(L"子文件夹") != std::wstring::npos) entry = i;
  }
  ASSERT_GE(entry, 0) << "the subfolder is listed";
  app_->ClickItem(kIdFolderList, entry);
  ASSERT_TRUE(WaitForText(kIdLocationEdit, sub));
  // The list now shows the subfolder as its current folder, its last entry.
  ASSERT_TRUE(WaitFor([&] {
    // The count is read again at each attempt, since the list refills after the click. The test
    // for an empty list matters: LB_GETCURSEL answers -1 when nothing is selected, and count - 1
    // would also be -1.
    const int count = app_->ItemCount(kIdFolderList);
    return count > 0 &&
           app_->Item(kIdFolderList, count - 1).find(L"子文件夹") != std::wstring::npos &&
           SendMessageW(folder_list, LB_GETCURSEL, 0, 0) == count - 1;
  }));
}

// Covers both kinds of argument in one command line: a quoted file whose path has a space, then,
// after several spaces, an unquoted folder that is walked with its subfolder.
TEST_F(WindowTest, CommandLineScanListsBoundFilesAndEndsOnDoneAndBack) {
  const std::wstring named = Write("My Tools/a b.exe", BoundFile());
  Write("tree/setup.exe", BoundFile());
  // A single image with nothing joined to it: examined and counted, but not listed.
  Write("tree/plain.exe", veridune::testing::Image(8192));
  Write("tree/notes.txt", {'h', 'i'});
  Write("tree/sub/数据 file.dat", BoundFile());
  const std::wstring tree = Folder("tree");
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + named + L"\"   " + tree));

  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_TRUE(app_->Visible(kIdResultsPage));
  EXPECT_FALSE(app_->Visible(kIdSetupPage));
  const std::vector<std::wstring> items = Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], named);
  // The named file must come first because its argument does. The order inside the folder is left
  // open, so the other two are compared as a set.
  EXPECT_EQ(std::set<std::wstring>(items.begin() + 1, items.end()),
            (std::set<std::wstring>{tree + L"\\setup.exe", tree + L"\\sub\\数据 file.dat"}));
  // The five are the named file and the four files in the tree. notes.txt is counted and the .dat
  // file is listed, so this scan is not held to EXE files.
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从5个文件中搜索到3个");
}

TEST_F(WindowTest, ListPaintedOnlyOnceAFrameStillShowsEveryLineAndItsScrollBarAtTheEnd) {
  for (int i = 0; i < 40; ++i) Write("many/" + std::to_string(100 + i) + ".exe", BoundFile());
  ASSERT_NO_FATAL_FAILURE(Start(Folder("many")));
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(Items().size(), 40u);
  const HWND list = app_->Control(kIdResultsList);
  EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL, 0) << "more lines than fit: a scroll bar";
  SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
  // A top index above 0 after scrolling to the bottom shows that the list really has a range to
  // scroll, not just the style bit.
  EXPECT_GT(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
}

TEST_F(WindowTest, EscapeOnTheResultsPageAfterACommandLineScanGoesToTheSetupPage) {
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + Write("x.exe", BoundFile()) + L"\""));
  ASSERT_TRUE(WaitForSearchEnd());
  app_->PressEscape();
  ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdSetupPage); }));
  EXPECT_FALSE(app_->Visible(kIdResultsPage));
  // Leaving the page hides the list but does not empty it: the one result is still there.
  EXPECT_EQ(app_->ItemCount(kIdResultsList), 1);
}

TEST_F(WindowTest, StartWithAnEmptyLocationAsksForOne) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The focus has to be elsewhere before the search. Otherwise the check after the message box
  // could pass without the program having moved the focus to the edit.
  TabAwayFrom(kIdLocationEdit);
  // Blanks alone count as no location, so this text must bring the same question as an empty edit.
  SearchFromSetupPage(L"   ");
  const MessageBoxView box = WaitForBox();
  EXPECT_EQ(box.Text(), L"请先指定搜索位置。");
  EXPECT_EQ(box.Title(), kTitle);
  box.Press(IDOK);
  ASSERT_TRUE(FocusComesTo(kIdLocationEdit));
  EXPECT_TRUE(app_->Visible(kIdSetupPage));
}

TEST_F(WindowTest, StartWithAMissingLocationSelectsTheWholeText) {
  // The first location exists and the second does not, so one missing entry is enough for the
  // warning. The blanks at both ends are there to show that the selection covers the text as
  // typed, not a trimmed copy.
  const std::wstring text = L" " + Folder("A") + L";" + temp_.Path("data/missing") + L" ";
  ASSERT_NO_FATAL_FAILURE(Start());
  TabAwayFrom(kIdLocationEdit);
  SearchFromSetupPage(text);
  const MessageBoxView box = WaitForBox();
  EXPECT_EQ(box.Text(), L"指定的搜索位置不存在。");
  EXPECT_EQ(box.Title(), kTitle);
  box.Press(IDOK);
  ASSERT_TRUE(FocusComesTo(kIdLocationEdit));
  // EM_GETSEL returns the start of the selection in the low word and its end in the high word. 0
  // and text.size() together mean that everything is selected, both outer blanks included.
  const LRESULT selection = SendMessageW(app_->Control(kIdLocationEdit), EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(selection), 0);
  EXPECT_EQ(HIWORD(selection), text.size());
  EXPECT_TRUE(app_->Visible(kIdSetupPage));
}

TEST_F(WindowTest, StartSearchesEveryLocationWithTheSearchLimit) {
  const std::wstring a = Folder("A"), b = Folder("B");
  Write("A/setup.exe", BoundFile());
  Write("A/data.bin", BoundFile());  // not an EXE: not examined
  Write("B/tool.EXE", BoundFile());
  ASSERT_NO_FATAL_FAILURE(Start());
  SearchFromSetupPage(a + L";" + b);
  ASSERT_TRUE(WaitForSearchEnd());
  // Results follow the order of the typed locations, A before B, and the upper-case extension of
  // tool.EXE passes the limit too.
  EXPECT_EQ(Items(), (std::vector<std::wstring>{a + L"\\setup.exe", b + L"\\tool.EXE"}));
  // Three files were written but two are counted: a file that the limit leaves out does not enter
  // the first number either.
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从2个文件中搜索到2个");
  // A finished search selects no item, and both buttons need a selection.
  EXPECT_FALSE(app_->Enabled(kIdLocateButton));
  EXPECT_FALSE(app_->Enabled(kIdSplitButton));
}

// A stop asked for during a long walk: by the Stop button, by Esc or by the close box.
enum class StopBy { kButton, kEscape, kCloseBox };

// One way of asking for the stop together with the answer given to the question. The label also
// becomes the name of the test case.
struct StopCase {
  const char* label;
  StopBy by;
  bool yes;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }

class StopQuestionTest : public WindowTest, public ::testing::WithParamInterface<StopCase> {};

// The walk is caught at its start, the stop is requested while the program is suspended, and the
// question is answered after it resumes. The final count then tells whether the walk was cut short
// or ran through all 2000 files.
TEST_P(StopQuestionTest, AsksAndStopsOnYesOrGoesOnOnNo) {
  const int files = 2000;
  const std::wstring folder = ManyFiles("many", files);
  ASSERT_NO_FATAL_FAILURE(Start());
  SearchFromSetupPage(folder);
  // rfind with position 0 can match only at the start, so this waits for a status line that begins
  // with the prefix, the sign that the walk is under way.
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdStatusLine).rfind(L"搜索：", 0) == 0; }));
  // Held still at its first files, so that the stop comes while most of the walk is ahead.
  app_->Suspend();
  // The program is suspended here, so it can act on the request only after Resume. Without the
  // pause, a quick walk could end first and the same input would mean going back instead of
  // stopping.
  switch (GetParam().by) {
    case StopBy::kButton:
      app_->Click(kIdStopBackButton);
      break;
    case StopBy::kEscape:
      app_->PressEscape();
      break;
    case StopBy::kCloseBox:
      app_->CloseBox();
      break;
  }
  app_->Resume();
  const MessageBoxView box = WaitForBox();
  // While the question is open the button must still offer to stop. If it had changed already, the
  // search would have ended and the answer would prove nothing.
  ASSERT_EQ(app_->Text(kIdStopBackButton), L"停止");
  EXPECT_EQ(box.Text(), L"没有搜索完毕，要停止搜索吗？");
  EXPECT_EQ(box.Title(), kTitle);
  EXPECT_TRUE(box.IsDefault(IDYES));
  box.Press(GetParam().yes ? IDYES : IDNO);
  ASSERT_TRUE(WaitForSearchEnd());
  const std::wstring count = app_->Text(kIdCountLabel);
  if (GetParam().yes) {
    // The full count is what an uninterrupted walk shows. After Yes, any other text will do, since
    // how many files were examined before the stop depends on timing.
    EXPECT_NE(count, L"从" + std::to_wstring(files) + L"个文件中搜索到0个");
  } else {
    // After No the walk must go on to its end: all 2000 files counted, with none skipped because
    // of the pause.
    EXPECT_EQ(count, L"从" + std::to_wstring(files) + L"个文件中搜索到0个");
  }
  // #32770 is the window class of dialogs, which message boxes share. Finding none means that no
  // second question is waiting.
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "asked once only";
  EXPECT_TRUE(app_->Visible(kIdResultsPage));
}

INSTANTIATE_TEST_SUITE_P(Ways, StopQuestionTest,
                         ::testing::Values(StopCase{"ButtonYes", StopBy::kButton, true},
                                           StopCase{"ButtonNo", StopBy::kButton, false},
                                           StopCase{"EscapeYes", StopBy::kEscape, true},
                                           StopCase{"CloseBoxYes", StopBy::kCloseBox, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.label;
                         });

// A close request on the setup page ends the program.
class CloseOnSetupPageTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseOnSetupPageTest, EndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  RequestClose(GetParam(), kIdExitButton);
  EXPECT_TRUE(app_->Exited());
}

// Each of 0, 1 and 2 reaches RequestClose through GetParam, so the same expectation is checked for
// three ways of closing.
INSTANTIATE_TEST_SUITE_P(EscapeCloseBoxAndExit, CloseOnSetupPageTest, ::testing::Values(0, 1, 2));

// The same kinds of close request as on the setup page, but here they must lead back one page and
// leave the program running.
class CloseOnHelpPageTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseOnHelpPageTest, GoesBackToTheSetupPage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  app_->Click(kIdHelpButton);
  ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdHelpPage); }));
  EXPECT_FALSE(app_->Visible(kIdSetupPage));
  EXPECT_TRUE(app_->Visible(kIdHelpText));
  RequestClose(GetParam(), kIdHelpBackButton);  // "返回"
  ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdSetupPage); }));
  EXPECT_FALSE(app_->Visible(kIdHelpPage));
  EXPECT_FALSE(app_->Exited(300));
}

INSTANTIATE_TEST_SUITE_P(EscapeCloseBoxAndBack, CloseOnHelpPageTest, ::testing::Values(0, 1, 2));

TEST_F(WindowTest, CloseBoxOnTheResultsPageAfterASearchGoesBackKeepingTheResults) {
  Write("A/setup.exe", BoundFile());
  ASSERT_NO_FATAL_FAILURE(Start());
  SearchFromSetupPage(Folder("A"));
  ASSERT_TRUE(WaitForSearchEnd());
  // Selecting an item is what enables the two buttons. Finding them disabled after the close box
  // therefore shows that going back dropped the selection while keeping the list.
  SelectItem(0);
  app_->CloseBox();
  ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdSetupPage); }));
  EXPECT_EQ(app_->ItemCount(kIdResultsList), 1);
  EXPECT_FALSE(app_->Enabled(kIdLocateButton));
  EXPECT_FALSE(app_->Enabled(kIdSplitButton));
  EXPECT_FALSE(app_->Exited(300));
}

// PEHeader.ini beside the program adds signatures when it is hidden or read-only, not when it
// is a system file.
struct SignatureFileCase {
  // The label names the test case, the attributes are set on PEHeader.ini, and read tells whether
  // its signature is expected to take effect.
  const char* label;
  DWORD attributes;
  bool read;
};

void PrintTo(const SignatureFileCase& c, std::ostream* out) { *out << c.label; }

class SignatureFileTest : public WindowTest,
                          public ::testing::WithParamInterface<SignatureFileCase> {};

TEST_P(SignatureFileTest, IsReadUnlessItIsASystemFile) {
  const std::string ini = "[PE_Header]\r\nSignature1=4C450000\r\n";
  const std::wstring path = program_folder_ + L"\\PEHeader.ini";
  // The order matters: the file is written before it gets its attributes, as a read-only file
  // could not be written, and both are done before the program starts.
  temp_.Write("program/PEHeader.ini", Bytes(ini.begin(), ini.end()));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), GetParam().attributes));
  // A data file with an "LE" image at 4096: listed only with the extra signature.
  Bytes file = veridune::testing::Filler(12000);
  // The bytes 'L', 'E', 0, 0 are 4C 45 00 00, the same four that Signature1 spells in hex. Without
  // that entry this header is not recognised and the list stays empty.
  veridune::testing::PlaceHeader(file, 4096, 128, {'L', 'E', 0, 0});
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + Write("le.dat", file) + L"\""));
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(app_->ItemCount(kIdResultsList), GetParam().read ? 1 : 0);
  // A read-only file cannot be deleted, so the attribute is taken off before the temporary folder
  // is cleared.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, SignatureFileTest,
    ::testing::Values(SignatureFileCase{"Plain", FILE_ATTRIBUTE_NORMAL, true},
                      SignatureFileCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, true},
                      SignatureFileCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, true},
                      SignatureFileCase{"System", FILE_ATTRIBUTE_SYSTEM, false}),
    [](const ::testing::TestParamInfo<SignatureFileCase>& info) { return info.param.label; });

// The results list.

class ResultsTest : public WindowTest {
 protected:
  // Lists two files with two headers each, at different offsets, so that a mix-up between items
  // shows in the details. A fatal failure here keeps the test body from running, so the tests can
  // rely on item 0 being setup.exe and item 1 two.exe.
  void SetUp() override {
    Bytes many = veridune::testing::Filler(70000);
    veridune::testing::PlaceHeader(many, 0);
    // 65536 is 10000 in hex, so the second header lies just past the first 64 KiB of the file.
    veridune::testing::PlaceHeader(many, 65536);
    first_ = Write("R/setup.exe", BoundFile());
    second_ = Write("R/two.exe", many);
    ASSERT_NO_FATAL_FAILURE(Start(L"\"" + first_ + L"\" \"" + second_ + L"\""));
    ASSERT_TRUE(WaitForSearchEnd());
    ASSERT_EQ(app_->ItemCount(kIdResultsList), 2);
  }
  std::wstring first_, second_;
};

TEST_F(ResultsTest, SelectingAnItemShowsItsDetailsAndEnablesTheButtons) {
  SelectItem(0);
  // Each offset is given in decimal with its hex form in brackets, as in 4096(1000). The comma and
  // blank after the last offset are part of the expected text.
  EXPECT_EQ(app_->Text(kIdStatusLine),
            L"文件:setup.exe  大小:10,000 B\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
  EXPECT_TRUE(app_->Enabled(kIdSplitButton));
  SelectItem(1);
  EXPECT_EQ(app_->Text(kIdStatusLine),
            L"文件:two.exe  大小:70,000 B\r\n包括2个可执行的文件头。偏移:0(0), 65536(10000), ");
}

TEST_F(ResultsTest, AFileRemovedSinceTheSearchShowsItsOwnDetailsWithoutASize) {
  // The other item is selected first, so that choosing item 0 after the deletion is a real change.
  // Details left over from two.exe would then be noticed.
  SelectItem(1);
  ASSERT_TRUE(DeleteFileW(first_.c_str()));
  SelectItem(0);
  EXPECT_EQ(app_->Text(kIdStatusLine),
            L"文件:setup.exe  大小:无法读取\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
  // The offsets come from the search and not from the file, so they remain known and splitting
  // stays on offer although the size can no longer be read.
  EXPECT_TRUE(app_->Enabled(kIdSplitButton));
}

TEST_F(ResultsTest, RemoveFromThePopupMenuKeepsTheOffsetsInStep) {
  SelectItem(0);
  app_->RightClick(kIdResultsList);
  // #32768 is the window class of popup menus. The menu must be open before the keys are sent, or
  // the list itself would take them as moves of its selection.
  const HWND menu = app_->WaitForWindow(L"#32768");
  ASSERT_NE(menu, nullptr) << "no popup menu";
  // Down to "从列表中删除", past the separator, and choose it.
  app_->PressKey(app_->Control(kIdResultsList), VK_DOWN);
  app_->PressKey(app_->Control(kIdResultsList), VK_DOWN);
  app_->PressKey(app_->Control(kIdResultsList), VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return app_->ItemCount(kIdResultsList) == 1; }));
  // With setup.exe gone, two.exe moves from index 1 to 0. Its details below must still show 65536;
  // showing 4096 would mean that the names moved up and the stored offsets did not.
  EXPECT_EQ(app_->Item(kIdResultsList, 0), second_);
  EXPECT_EQ(app_->Text(kIdStatusLine), L"");
  EXPECT_FALSE(app_->Enabled(kIdLocateButton));
  // The label reports what the search found, so removing a line from the list leaves its numbers
  // alone.
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从2个文件中搜索到2个");
  SelectItem(0);
  EXPECT_EQ(app_->Text(kIdStatusLine),
            L"文件:two.exe  大小:70,000 B\r\n包括2个可执行的文件头。偏移:0(0), 65536(10000), ");
}

TEST_F(ResultsTest, SplitWritesByteExactPiecesAndOpensTheirFolder) {
  SelectItem(0);
  app_->Click(kIdSplitButton);
  // The launch entry serves as the sign that the split is finished. The pieces are read only after
  // it.
  ASSERT_TRUE(WaitFor([&] { return Launches().size() == 1; }));
  const Bytes source = BoundFile();
  const std::wstring folder = program_folder_ + L"\\setup\\";
  // The cut falls on the second header: the 10,000-byte source gives a first piece of bytes 0 to
  // 4095 and a second with the remaining 5904.
  EXPECT_EQ(veridune::testing::ReadWholeFile(folder + L"setup_#1.exe"),
            Bytes(source.begin(), source.begin() + 4096));
  EXPECT_EQ(veridune::testing::ReadWholeFile(folder + L"setup_#2.exe"),
            Bytes(source.begin() + 4096, source.end()));
  // The folder already ends in a backslash and one more is expected before the closing quote. By
  // the usual Windows argument rules two backslashes before a quote read as one, and the quote
  // still closes the argument.
  EXPECT_EQ(Launches()[0], "Explorer \"" + ToUtf8(folder) + "\\\"");
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "a split that works shows nothing";
}

TEST_F(ResultsTest, LocateOpensTheFolderOfTheFile) {
  SelectItem(1);
  app_->Click(kIdLocateButton);
  ASSERT_TRUE(WaitFor([&] { return Launches().size() == 1; }));
  // Here the folder has no final backslash, so nothing is doubled before the closing quote, unlike
  // the launch after a split.
  EXPECT_EQ(Launches()[0], "Explorer \"" + ToUtf8(temp_.Path("data/R")) + "\"");
}

// A file the test holds open without sharing cannot be read: the search says so at its end.
TEST_F(WindowTest, AFileThatCannotBeReadIsCountedAtTheEndOfTheSearch) {
  const std::wstring locked = Write("locked.exe", BoundFile());
  const std::wstring bound = Write("bound.exe", BoundFile());
  // A share mode of 0 makes every other attempt to open the file fail while this handle is open,
  // so it has to stay open until the search has ended.
  const HANDLE hold = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + locked + L"\" \"" + bound + L"\""));
  // The outcome is kept and asserted after CloseHandle, so that a search that does not end in time
  // cannot leave the file locked.
  const bool ended = WaitFor([&] { return app_->Text(kIdStopBackButton) == L"返回"; });
  CloseHandle(hold);
  ASSERT_TRUE(ended);
  EXPECT_EQ(app_->Text(kIdStatusLine), L"搜索完毕，有1个文件或文件夹无法读取");
  EXPECT_EQ(Items(), std::vector<std::wstring>{bound});
  // The unreadable file still counts among the two files searched. It is missing only from the
  // number found.
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从2个文件中搜索到1个");
}

// A file of 3 GiB (sparse) with an image at its start and one near its end is scanned and
// listed like any other.
TEST_F(WindowTest, AFileOfThreeGigabytesIsScannedAndListed) {
  // 3LL << 30 is 3,221,225,472, above the largest signed 32-bit number, so sizes and offsets must
  // be kept in wider or unsigned types. Less 10,000 it gives 3,221,215,472, or BFFFD8F0 in hex,
  // the second offset expected below. The LL suffix is needed because the shift would overflow an
  // int.
  const std::wstring huge = WriteSparse("huge.bin", 3LL << 30, veridune::testing::Image(4096),
                                        {0LL, (3LL << 30) - 10000});
  ASSERT_FALSE(huge.empty());
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + huge + L"\""));
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdStopBackButton) == L"返回"; }, 110000, 50));
  EXPECT_EQ(app_->Text(kIdStatusLine), L"搜索完毕");
  ASSERT_EQ(Items(), std::vector<std::wstring>{huge});
  SelectItem(0);
  EXPECT_EQ(app_->Text(kIdStatusLine),
            L"文件:huge.bin  大小:3,221,225,472 B\r\n"
            L"包括2个可执行的文件头。偏移:0(0), 3221215472(BFFFD8F0), ");
  DeleteFileW(huge.c_str());
}

// Hidden and system folders named on the command line, or typed as locations, are searched.
TEST_F(WindowTest, HiddenAndSystemFoldersNamedAsLocationsAreSearched) {
  const std::wstring hidden = Folder("hid"), system = Folder("sys");
  Write("hid/a.exe", BoundFile());
  Write("sys/b.exe", BoundFile());
  ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_NO_FATAL_FAILURE(Start(L"\"" + hidden + L"\" \"" + system + L"\""));
  ASSERT_TRUE(WaitForSearchEnd());
  const std::vector<std::wstring> both = {hidden + L"\\a.exe", system + L"\\b.exe"};
  EXPECT_EQ(Items(), both);
  EXPECT_EQ(app_->Text(kIdCountLabel), L"从2个文件中搜索到2个");
  app_->Click(kIdStopBackButton);  // "返回"
  ASSERT_TRUE(WaitFor([&] { return app_->Visible(kIdSetupPage); }));
  // The same two folders again, now typed as locations. The results must match the command-line
  // scan, and no warning may claim that a location is missing.
  SearchFromSetupPage(hidden + L";" + system);
  ASSERT_TRUE(WaitForSearchEnd());
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "no warning";
  EXPECT_EQ(Items(), both);
  SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A base name that ends in a space or a dot, or is empty: the folder is one Windows keeps as
// named, and every piece is written into it.
TEST_F(WindowTest, SplitOfNamesEndingInASpaceOrADotWritesEveryPiece) {
  // Each pair holds a file name and the start of its piece paths. The base name ends at the first
  // dot, and the folder drops trailing blanks: "invoice .pdf.exe" gives the folder "invoice" but
  // pieces named "invoice _#1.exe". An empty base, as in ".hidden.exe", gets the folder "1". A
  // name without an extension still yields .exe pieces.
  const std::vector<std::pair<std::string, std::wstring>> cases = {
      {"invoice .pdf.exe", L"invoice\\invoice _#"},
      {"trail. .exe", L"trail\\trail_#"},
      {".hidden.exe", L"1\\_#"},
      {"noext", L"noext\\noext_#"},
      {"two..dots.exe", L"two\\two_#"}};
  std::wstring arguments;
  for (const auto& c : cases) arguments += L"\"" + Write(c.first, BoundFile()) + L"\" ";
  ASSERT_NO_FATAL_FAILURE(Start(arguments));
  ASSERT_TRUE(WaitForSearchEnd());
  ASSERT_EQ(app_->ItemCount(kIdResultsList), 5);
  const Bytes source = BoundFile();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SelectItem(static_cast<int>(i));
    app_->Click(kIdSplitButton);
    // Each split adds one launch, so after item i the log must hold i + 1 entries. Waiting for
    // that number keeps an earlier entry from being taken for this one.
    ASSERT_TRUE(WaitFor([&] { return Launches().size() == i + 1; })) << cases[i].first;
    const std::wstring prefix = program_folder_ + L"\\" + cases[i].second;
    EXPECT_EQ(veridune::testing::ReadWholeFile(prefix + L"1.exe"),
              Bytes(source.begin(), source.begin() + 4096))
        << cases[i].first;
    EXPECT_EQ(veridune::testing::ReadWholeFile(prefix + L"2.exe"),
              Bytes(source.begin() + 4096, source.end()))
        << cases[i].first;
  }
  EXPECT_EQ(app_->FindWindowOfClass(L"#32770"), nullptr) << "every split worked";
}

// A tree 10,000 folders deep of 100-letter names, made by the test's fixture through folder
// handles (deeper than any path can name): the window walks it to its bottom, every folder
// entered from the one above, and lists the file there under its whole path.
TEST_F(WindowTest, DeepTreeTenThousandLevelsIsSearchedToItsBottom) {
  wchar_t tree[4096] = {};
  const DWORD length = GetEnvironmentVariableW(L"VERIDUNE_DEEP_TREE", tree, 4096);
  // The call returns 0 when the variable is not set and the size it needs when the buffer is too
  // small, so this range accepts only a complete value.
  ASSERT_TRUE(length > 0 && length < 4096) << "VERIDUNE_DEEP_TREE names the fixture's tree";
  std::wstring folder = tree;
  // A leading slash marks a Unix path, as the fixture gives under Wine, where drive Z: stands for
  // the root: /tmp/t becomes Z:\\tmp\\t.
  if (folder[0] == L'/') {
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    folder = L"Z:" + folder;
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  SearchFromSetupPage(folder, 3);
  ASSERT_TRUE(WaitFor([&] { return app_->Text(kIdStopBackButton) == L"返回"; }, 110000, 100));
  EXPECT_EQ(app_->Text(kIdStatusLine), L"搜索完毕");
  std::wstring bottom = folder + L"\\";
  // Each level adds 100 letters and a backslash, so the path grows by 1,010,000 characters.
  // Windows paths end at about 32,767, so the list text must not depend on such a limit.
  for (int level = 0; level < 10000; ++level) bottom += std::wstring(100, L'd') + L"\\";
  EXPECT_EQ(Items(), (std::vector<std::wstring>{folder + L"\\top.exe", bottom + L"bottom.exe"}));
  // Closed, not ended: under Wine 8, ending the program after this search takes the wine
  // server down a moment later, and every test after it would then start Wine anew.
  EXPECT_TRUE(app_->CloseAsAUserWould());
}

}  // namespace
}  // namespace veridune::e2e
