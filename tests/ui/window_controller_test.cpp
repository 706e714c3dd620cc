/*
 * Drives the window's controller through whole searches with no window: the controls, the file
 * system and the launcher are fakes. A test sets the fake controls, calls the handler that a
 * click, a close or a drop would call, and then compares the log of what the controls were told,
 * the folders walked and the items kept. The search runs inside that call, so anything meant to
 * happen during it is done from on_pending_events, while the search is still on the stack. The
 * last fixture adds a clock moved by hand, to pin down when texts are painted.
 */
#include "ui/window_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/ui/window_fakes.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

using testing::FakeControls;
using testing::RecordingLauncher;
using veridune::testing::Bytes;
using veridune::testing::Concat;
using veridune::testing::Image;
using Log = std::vector<std::string>;

// Files of the search: a lone header at the start is no bound file, one at 9 is.
const Bytes kTwoImages = Concat(Image(4096), Image(4096));  // headers at 0 and 4096
const Bytes kOneImage = Image(4096);
// The header has to fit between offset and length, as at 9 of 500 and 4096 of 5000; filler takes
// up the rest.
Bytes HeaderAt(std::size_t offset, std::size_t length) {
  Bytes bytes = veridune::testing::Filler(length);
  veridune::testing::PlaceHeader(bytes, offset);
  return bytes;
}

// The window's rules over the real walk and scanner, on folders and files held in memory.
// Paths are given as the window shows them.
class WindowControllerTest : public ::testing::Test {
 protected:
  WindowControllerTest() {
    // With this a location passed on as "C:\A " would still count as existing, so the tests look
    // at the names in Walked to see that the spaces were cut off.
    files_.folder_test_ignores_trailing_spaces = true;  // as on Windows
    AddFolder(L"C:\\A");
    AddFile(L"C:\\A\\one.exe", kTwoImages);
    AddFile(L"C:\\A\\two.exe", kOneImage);
    AddFolder(L"C:\\B");
    AddFile(L"C:\\B\\three.exe", HeaderAt(9, 500));
    AddFolder(L"C:\\prog");
    controller_.Load(57);
  }

  void AddFolder(const std::wstring& path) { files_.AddFolder(CorePath(path)); }
  veridune::testing::MemoryFile& AddFile(const std::wstring& path, const Bytes& bytes) {
    return files_.AddFile(CorePath(path), bytes);
  }
  // at() throws for a name that was not added, so a mistyped path fails the test instead of making
  // an empty file.
  veridune::testing::MemoryFile& File(const std::wstring& path) {
    return files_.files.at(CorePath(path));
  }
  // The folders the walk entered, in order.
  std::vector<std::wstring> Walked() const {
    std::vector<std::wstring> walked;
    for (const NativeString& folder : files_.identified) walked.push_back(WindowPath(folder));
    return walked;
  }
  // The files examined, in order, as the status line named them.
  std::vector<std::wstring> Examined() const {
    std::vector<std::wstring> examined;
    for (const std::string& entry : controls_.log) {
      // The closing text "搜索完毕" lacks the colon and so is not taken for a file. The path is read
      // back from the status line, which shortens long ones, so tests that use this need short
      // paths.
      if (entry.rfind("status 搜索：", 0) == 0) {
        examined.push_back(WindowPath(FromUtf8(entry.substr(std::string("status 搜索：").size()))));
      }
    }
    return examined;
  }

  // Runs a search from the Start button over the given location text.
  void Search(const std::wstring& location_text) {
    // The Start button does nothing while the results page is up, so the setup page is put up
    // first. The whole search runs inside OnStartClicked: when this returns, it has ended.
    controls_.page = Page::kSetup;
    controls_.location_text = location_text;
    controller_.OnStartClicked();
  }
  // Starts with a command-line text and keeps only what the start did after loading.
  void StartWith(const std::wstring& command_text) {
    controls_.log.clear();
    controller_.Start(command_text);
  }
  Log LogFrom(std::size_t start) const {
    return Log(controls_.log.begin() + static_cast<std::ptrdiff_t>(start), controls_.log.end());
  }

  FakeControls controls_;
  veridune::testing::MemoryFileSystem files_;
  Signatures signatures_;
  RecordingLauncher launcher_;
  // Declared last, since it is built from the members above. The path is the program's folder,
  // below which the pieces of a split are written.
  WindowController controller_{controls_, {files_, signatures_, launcher_, L"C:\\prog"}};
};

// The start.

TEST_F(WindowControllerTest, EmptyCommandLineShowsTheSetupPageAndExaminesNothing) {
  StartWith(L"   ");
  EXPECT_EQ(controls_.log, Log{"show window"});
  EXPECT_EQ(controller_.page(), Page::kSetup);
  EXPECT_TRUE(Examined().empty());
}

TEST_F(WindowControllerTest, CommandLineScanShowsResultsFirstAndEndsOnDoneAndBack) {
  AddFile(L"C:\\My Tools\\a.exe", kTwoImages);
  AddFile(L"b.dat", kOneImage);
  StartWith(L"\"C:\\My Tools\\a.exe\"   C:\\A b.dat");
  // The results page is set before the window appears, so the setup page is not seen first. Unlike
  // the Start button's search, this one sets no wait cursor. two.exe and b.dat hold a single
  // header at 0: they are counted but not listed.
  EXPECT_EQ(controls_.log,
            (Log{"page results", "show window", "status 搜索：C:\\My Tools\\a.exe",
                 "item C:\\My Tools\\a.exe", "count 从1个文件中搜索到1个",
                 "status 搜索：C:\\A\\one.exe", "item C:\\A\\one.exe", "count 从2个文件中搜索到2个",
                 "status 搜索：C:\\A\\two.exe", "count 从3个文件中搜索到2个", "status 搜索：b.dat",
                 "count 从4个文件中搜索到2个", "status 搜索完毕", "caption 返回"}));
  EXPECT_EQ(Walked(), std::vector<std::wstring>{L"C:\\A"});
  EXPECT_EQ(controller_.search()->options().search_limit, SearchLimit::kAll);
  EXPECT_EQ(controller_.search()->files_examined(), 4);
}

TEST_F(WindowControllerTest, CommandLineScanLetsTheResultsListAnswerWhileItRuns) {
  // Starts as true, so a callback that never ran would fail the test. A command-line scan does not
  // count as searching, and the list answers during it, unlike in the Start button's search.
  bool searching_seen = true;
  controls_.on_pending_events = [&] {
    searching_seen = controller_.searching();
    controls_.selected = 0;
    controller_.OnListSelectionChanged();
    controls_.on_pending_events = nullptr;
  };
  StartWith(L"C:\\A");
  EXPECT_FALSE(searching_seen);
  EXPECT_TRUE(controls_.result_buttons);
  EXPECT_FALSE(controls_.wait_cursor);
}

TEST_F(WindowControllerTest, ConfirmedStopDuringACommandLineScanSkipsTheRemainingNames) {
  // No answer is queued, and the fake then says yes. The stop takes hold after one.exe, before
  // two.exe, C:\B and x.exe.
  controls_.on_pending_events = [&] { controller_.OnStopBackClicked(); };
  StartWith(L"C:\\A C:\\B x.exe");
  EXPECT_EQ(Walked(), std::vector<std::wstring>{L"C:\\A"});
  EXPECT_EQ(Examined(), std::vector<std::wstring>{L"C:\\A\\one.exe"});
  EXPECT_EQ(controls_.status, L"搜索完毕");
  EXPECT_EQ(controls_.stop_back, L"返回");
}

TEST_F(WindowControllerTest, AQuitDuringACommandLineScanSearchesNoFurtherName) {
  // Quitting ends the scan as a confirmed stop does, but asks nothing.
  controls_.on_pending_events = [&] { controller_.OnQuit(); };
  StartWith(L"C:\\A C:\\B");
  EXPECT_EQ(Walked(), std::vector<std::wstring>{L"C:\\A"});
  EXPECT_TRUE(controls_.questions.empty());
}

TEST_F(WindowControllerTest, CommandLineScanEndsSayingHowManyFilesAndFoldersCouldNotBeRead) {
  AddFolder(L"C:\\Locked");
  files_.folders[CorePath(L"C:\\Locked")].unlistable = true;
  File(L"C:\\A\\two.exe").fail_reads_from = 0;  // and missing.exe is not there
  StartWith(L"missing.exe C:\\A C:\\Locked");
  // The three are missing.exe, two.exe and C:\Locked. The count below takes in files and no
  // folder: missing.exe, one.exe and two.exe, of which one.exe is bound.
  EXPECT_EQ(controls_.status, L"搜索完毕，有3个文件或文件夹无法读取");
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到1个");
  EXPECT_EQ(controls_.stop_back, L"返回");
}

// The search request of the Start button.

TEST_F(WindowControllerTest, StartWithNoLocationWarnsAndFocusesTheBox) {
  // Makes the empty path an existing folder, so the warning must come from the empty text and not
  // from the test for a missing folder.
  AddFolder(L"");
  Search(L"   ");
  EXPECT_EQ(controls_.warnings, std::vector<std::wstring>{L"请先指定搜索位置。"});
  EXPECT_EQ(controls_.log.back(), "focus location");
  EXPECT_EQ(controller_.page(), Page::kSetup);
}

TEST_F(WindowControllerTest, StartWithAMissingLocationSelectsTheTextAndKeepsOldResults) {
  Search(L"C:\\A");
  ASSERT_EQ(controller_.items().size(), 1u);
  controller_.OnStopBackClicked();  // "返回"
  const std::size_t before = controls_.log.size();
  Search(L"C:\\A;C:\\Missing");
  // One missing location refuses the whole text: C:\A is not walked again, and the item of the
  // earlier search is kept.
  EXPECT_EQ(LogFrom(before),
            (Log{"warning 指定的搜索位置不存在。", "focus location, all selected"}));
  EXPECT_EQ(Walked().size(), 1u);
  EXPECT_EQ(controller_.items().size(), 1u);
}

TEST_F(WindowControllerTest, StartResetsInOrderAndWalksEveryLocationTrimmed) {
  controls_.search_limit = 2;
  controls_.multi_extension = true;
  const std::size_t before = controls_.log.size();
  // The semicolons make three parts: spaces around the first two are cut off and the empty third
  // is passed over.
  Search(L"  C:\\A;C:\\B ;");
  EXPECT_EQ(Walked(), (std::vector<std::wstring>{L"C:\\A", L"C:\\B"}));
  // The old results are cleared after the page is up and before the first file, and the cursor
  // goes back last, once the button reads Back.
  EXPECT_EQ(
      LogFrom(before),
      (Log{"page results", "cursor wait", "caption 停止", "count ", "clear list", "status ",
           "status 搜索：C:\\A\\one.exe", "item C:\\A\\one.exe", "count 从1个文件中搜索到1个",
           "status 搜索：C:\\A\\two.exe", "count 从2个文件中搜索到1个",
           "status 搜索：C:\\B\\three.exe", "item C:\\B\\three.exe", "count 从3个文件中搜索到2个",
           "status 搜索完毕", "caption 返回", "cursor default"}));
  EXPECT_EQ(controller_.search()->options().search_limit, SearchLimit::kExeAndDll);
  EXPECT_TRUE(controller_.search()->options().multi_extension);
  EXPECT_FALSE(controller_.searching());
}

TEST_F(WindowControllerTest, TheComboBoxEntryIsTheSearchLimit) {
  AddFolder(L"C:\\L");
  for (const wchar_t* name : {L"setup.exe", L"lib.DLL", L"notes.txt"}) {
    AddFile(std::wstring(L"C:\\L\\") + name, kOneImage);
  }
  // In the order of the entries: exe, dll, both, all files. lib.DLL shows that the case of an
  // extension does not matter.
  const std::vector<std::vector<std::wstring>> examined = {
      {L"C:\\L\\setup.exe"},
      {L"C:\\L\\lib.DLL"},
      {L"C:\\L\\setup.exe", L"C:\\L\\lib.DLL"},
      {L"C:\\L\\setup.exe", L"C:\\L\\lib.DLL", L"C:\\L\\notes.txt"}};
  for (int index = 0; index < 4; ++index) {
    controls_.search_limit = index;
    controls_.log.clear();
    Search(L"C:\\L");
    EXPECT_EQ(Examined(), examined[static_cast<std::size_t>(index)]) << "entry " << index;
    controller_.OnStopBackClicked();  // back to the setup page
  }
}

TEST_F(WindowControllerTest, EachSearchCountsItsOwnFailures) {
  File(L"C:\\A\\one.exe").fail_reads_from = 0;
  Search(L"C:\\A;C:\\B");
  EXPECT_EQ(controls_.status, L"搜索完毕，有1个文件或文件夹无法读取");
  EXPECT_EQ(controls_.list, std::vector<std::wstring>{L"C:\\B\\three.exe"});
  controller_.OnStopBackClicked();
  // Readable again, so the 1 from the first search would show below if it were carried over.
  File(L"C:\\A\\one.exe").fail_reads_from.reset();
  Search(L"C:\\A");
  EXPECT_EQ(controls_.status, L"搜索完毕");
}

TEST_F(WindowControllerTest, ASearchThatExaminesNothingLeavesTheCountLineEmpty) {
  AddFolder(L"C:\\Empty");
  Search(L"C:\\Empty");
  // Nothing examined gives an empty line, not a count of 0 out of 0.
  EXPECT_EQ(controls_.count, L"");
  EXPECT_TRUE(controls_.list.empty());
}

TEST_F(WindowControllerTest, NewSearchClearsTheStopFlagsAndTheCount) {
  controls_.on_pending_events = [&] { controller_.OnStopBackClicked(); };
  Search(L"C:\\A");
  ASSERT_TRUE(controller_.stop().confirmed);
  // The search has ended, so the same button now goes back. The callback is taken off next, as it
  // would stop the second search too.
  controller_.OnStopBackClicked();
  controls_.on_pending_events = nullptr;
  Search(L"C:\\A;C:\\B");
  EXPECT_FALSE(controller_.stop().confirmed);
  // one.exe, two.exe and three.exe. Counted on from the first search it would be 4, as that one
  // stopped after one.exe.
  EXPECT_EQ(controller_.search()->files_examined(), 3);
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到2个");
}

TEST_F(WindowControllerTest, ResultsListIgnoresEveryCommandWhileTheStartButtonsSearchRuns) {
  controls_.on_pending_events = [&] {
    // There is nothing to select until one.exe is listed; from then on the commands are tried at
    // each step.
    if (controls_.list.empty()) return;
    EXPECT_TRUE(controller_.searching());
    controls_.selected = 0;
    controller_.OnListSelectionChanged();
    controller_.OnListRightButtonUp();
    controller_.OnListCommand(ListCommand::kLocate);
    controller_.OnListCommand(ListCommand::kSplit);
    controller_.OnListCommand(ListCommand::kRemove);
  };
  Search(L"C:\\A");
  EXPECT_FALSE(controls_.result_buttons);
  EXPECT_TRUE(controls_.popups.empty());
  EXPECT_TRUE(launcher_.opened.empty());
  EXPECT_FALSE(files_.Exists(CorePath(L"C:\\prog\\one")));  // no split
  EXPECT_EQ(controller_.items().size(), 1u);
}

// The Stop/Back button, the stop question and the close rule.

struct StopCase {
  const char* label;
  std::deque<bool> answers;
  std::vector<std::wstring> walked;
  std::int64_t files_examined;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }

class StopQuestionTest : public WindowControllerTest,
                         public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopQuestionTest, StopAsksAndYesEndsTheSearchWhileNoGoesOn) {
  AddFolder(L"C:\\C");
  AddFile(L"C:\\C\\four.exe", kOneImage);
  controls_.answers = GetParam().answers;
  int pending = 0;
  controls_.on_pending_events = [&] {
    // Only the first step asks for a stop, so one question is expected whatever the answer. Yes
    // leaves 1 file examined, one.exe; No lets the search reach all four.
    if (++pending == 1) controller_.OnStopBackClicked();
  };
  Search(L"C:\\A;C:\\B;C:\\C");
  EXPECT_EQ(controls_.questions, std::vector<std::wstring>{L"没有搜索完毕，要停止搜索吗？"});
  EXPECT_EQ(Walked(), GetParam().walked);
  EXPECT_EQ(controller_.search()->files_examined(), GetParam().files_examined);
  EXPECT_EQ(controls_.status, L"搜索完毕");
  EXPECT_EQ(controls_.stop_back, L"返回");
  EXPECT_FALSE(controls_.wait_cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StopQuestionTest,
    ::testing::Values(StopCase{"Yes", {true}, {L"C:\\A"}, 1},
                      StopCase{"No", {false}, {L"C:\\A", L"C:\\B", L"C:\\C"}, 4}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.label; });

TEST_F(WindowControllerTest, AnswerNoGoesOnAndAsksAgainOnlyAfterANewRequest) {
  AddFolder(L"C:\\F");
  for (const wchar_t* name : {L"1.exe", L"2.exe", L"3.exe", L"4.exe", L"5.exe"}) {
    AddFile(std::wstring(L"C:\\F\\") + name, kOneImage);
  }
  controls_.answers = {false, false};
  std::vector<std::size_t> asked;  // the questions asked before each pending-events step
  controls_.on_pending_events = [&] {
    // Noted before the click, so the question raised by the click of step 1 shows from step 2 on,
    // and that of step 4 from step 5: 0, 1, 1, 1, 2, 2.
    asked.push_back(controls_.questions.size());
    if (asked.size() == 1 || asked.size() == 4) controller_.OnStopBackClicked();
  };
  Search(L"C:\\F");
  EXPECT_EQ(Examined().size(), 5u);
  // Asked right after the steps of the first and the fourth Stop, and at no other.
  ASSERT_GE(asked.size(), 6u);
  EXPECT_EQ(std::vector<std::size_t>(asked.begin(), asked.begin() + 6),
            (std::vector<std::size_t>{0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(controls_.questions.size(), 2u);
  // An answer of No takes the request back, or the next step would ask again.
  EXPECT_FALSE(controller_.stop().requested);
  EXPECT_FALSE(controller_.stop().confirmed);
}

TEST_F(WindowControllerTest, CloseOnTheSetupPageGoesAhead) {
  EXPECT_TRUE(controller_.OnCloseRequest());
}

TEST_F(WindowControllerTest, CloseOnTheHelpPageStopsTheScrollingAndShowsTheSetupPage) {
  std::size_t before = controls_.log.size();
  controller_.OnHelpClicked();
  // The text is drawn before its page comes up and scrolls only after; on the way back the
  // scrolling ends before the page changes.
  EXPECT_EQ(LogFrom(before), (Log{"help drawn", "page help", "help scrolling"}));
  EXPECT_EQ(controller_.page(), Page::kHelp);
  before = controls_.log.size();
  EXPECT_FALSE(controller_.OnCloseRequest());
  EXPECT_EQ(LogFrom(before), (Log{"help stopped", "page setup"}));
}

TEST_F(WindowControllerTest, CloseDuringASearchOnlyRequestsAStop) {
  bool closed = true;
  controls_.on_pending_events = [&] {
    closed = controller_.OnCloseRequest();
    controls_.on_pending_events = nullptr;
  };
  // With No the search goes on to both files, so the close request by itself has closed nothing
  // and ended nothing.
  controls_.answers = {false};
  Search(L"C:\\A");
  EXPECT_FALSE(closed);
  EXPECT_EQ(controls_.questions.size(), 1u);
  EXPECT_EQ(controller_.search()->files_examined(), 2);
  EXPECT_EQ(controller_.page(), Page::kResults);
}

TEST_F(WindowControllerTest, CloseAfterASearchGoesBackKeepingTheResults) {
  Search(L"C:\\A;C:\\B");
  controls_.selected = 0;
  controller_.OnListSelectionChanged();
  const std::wstring details = controls_.status;
  const std::size_t before = controls_.log.size();
  EXPECT_FALSE(controller_.OnCloseRequest());
  // Closing here is the same as going back: the buttons go off, and the list, the details and the
  // count are left as they were.
  EXPECT_EQ(LogFrom(before), (Log{"buttons disabled", "page setup"}));
  EXPECT_EQ(controls_.list.size(), 2u);
  EXPECT_EQ(controls_.status, details);
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到2个");
}

TEST_F(WindowControllerTest, BackButtonOnlyGoesBackOnceItReadsBack) {
  // Clicks at every step. While the search runs, that is a request to stop and the page stays.
  controls_.on_pending_events = [&] {
    controller_.OnStopBackClicked();
    EXPECT_EQ(controller_.page(), Page::kResults);
  };
  // The walk asks after every entry of both listings of the folder: two files, two entries.
  controls_.answers = {false, false, false, false};
  Search(L"C:\\A");
  EXPECT_EQ(controls_.questions.size(), 4u);
  controller_.OnStopBackClicked();
  EXPECT_EQ(controller_.page(), Page::kSetup);
}

TEST_F(WindowControllerTest, ControlsOfAHiddenPageDoNothing) {
  // No search has run, so the setup page is up and the Stop button belongs to a hidden page.
  controller_.OnStopBackClicked();
  EXPECT_FALSE(controller_.stop().requested);
  Search(L"C:\\A");
  const std::size_t walked = Walked().size();
  controller_.OnStartClicked();  // the setup page is hidden now
  controller_.OnHelpClicked();
  EXPECT_EQ(Walked().size(), walked);
  EXPECT_EQ(controller_.page(), Page::kResults);
}

// The results list.

class ResultsListTest : public WindowControllerTest {
 protected:
  // The contents are changed before the search, because the items keep the offsets and the length
  // found then. They are listed in this order: one.exe (headers at 0 and 4096, 1234567 bytes),
  // two.exe (0 and 65536, 66536 bytes), x.exe (4096, 5000 bytes).
  ResultsListTest() {
    File(L"C:\\A\\one.exe").bytes = Concat(Image(4096), Image(1234567 - 4096));
    File(L"C:\\A\\two.exe").bytes = Concat(Image(65536), Image(1000));
    AddFile(L"C:\\A\\x.exe", HeaderAt(4096, 5000));
    Search(L"C:\\A");
  }
  void Select(int index) {
    controls_.selected = index;
    controller_.OnListSelectionChanged();
  }
};

TEST_F(ResultsListTest, SelectingShowsTheDetailsAndEnablesTheButtons) {
  Select(0);
  // Offsets stand in decimal with hex in brackets, 4096 being 1000, and the last one keeps its
  // comma and space.
  EXPECT_EQ(controls_.status,
            L"文件:one.exe  大小:1,234,567 B\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
  EXPECT_TRUE(controls_.result_buttons);
}

TEST_F(ResultsListTest, AFileThatCannotBeMeasuredShowsItsOwnNameAndOffsets) {
  // Puts the details of x.exe on the status line first, so that text left over from it would be
  // noticed. The offsets still come from the item when the file is gone.
  Select(2);
  files_.files.erase(CorePath(L"C:\\A\\one.exe"));
  Select(0);
  EXPECT_EQ(controls_.status,
            L"文件:one.exe  大小:无法读取\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
  EXPECT_TRUE(controls_.result_buttons);
}

TEST_F(ResultsListTest, PopupCommandsAreEnabledOnlyWithASelection) {
  controller_.OnListRightButtonUp();
  Select(1);
  controller_.OnListRightButtonUp();
  EXPECT_EQ(controls_.popups, (std::vector<bool>{false, true}));
}

TEST_F(ResultsListTest, RemoveKeepsListAndOffsetsInStep) {
  Select(1);
  const std::wstring count = controls_.count;
  controller_.OnListCommand(ListCommand::kRemove);
  EXPECT_EQ(controls_.list, (std::vector<std::wstring>{L"C:\\A\\one.exe", L"C:\\A\\x.exe"}));
  EXPECT_EQ(controls_.status, L"");
  EXPECT_FALSE(controls_.result_buttons);
  EXPECT_EQ(controls_.count, count);
  // Index 1 is now x.exe. Had only the list lost its line, the offsets of two.exe, 0 and 65536,
  // would show here.
  Select(1);
  EXPECT_EQ(controls_.status,
            L"文件:x.exe  大小:5,000 B\r\n包括1个可执行的文件头。偏移:4096(1000), ");
}

TEST_F(ResultsListTest, RemovingTheOnlyItemLeavesAnEmptyList) {
  for (int i = 0; i < 3; ++i) {
    // A removal leaves nothing selected, so index 0 has to be selected anew each time.
    Select(0);
    controller_.OnListCommand(ListCommand::kRemove);
  }
  EXPECT_TRUE(controls_.list.empty());
  EXPECT_TRUE(controller_.items().empty());
  controller_.OnListCommand(ListCommand::kRemove);  // nothing selected: nothing happens
  EXPECT_TRUE(controller_.items().empty());
}

TEST_F(ResultsListTest, LocateOpensTheFolderOfTheSelectedFile) {
  controller_.OnListCommand(ListCommand::kLocate);  // nothing selected
  Select(2);
  controller_.OnListCommand(ListCommand::kLocate);
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:\\A"});
}

TEST_F(ResultsListTest, LocateOfAFileInADrivesRootOpensTheDriveAndOfABareNameNothing) {
  AddFile(L"C:\\x.exe", kTwoImages);
  AddFile(L"bare.exe", kTwoImages);
  controller_.OnStopBackClicked();
  controls_.log.clear();
  // A controller of its own runs a command-line scan, which takes single files and names without a
  // folder.
  WindowController scan(controls_, {files_, signatures_, launcher_, L"C:\\prog"});
  scan.Load(57);
  scan.Start(L"C:\\x.exe bare.exe");
  // Set without telling the controller: the command asks the controls which line is selected.
  controls_.selected = 0;
  scan.OnListCommand(ListCommand::kLocate);
  controls_.selected = 1;
  scan.OnListCommand(ListCommand::kLocate);
  // The folder is what stands before the last backslash: "C:" for the root, nothing for a bare
  // name, so a single folder was opened.
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:"});
}

TEST_F(ResultsListTest, SplitWritesThePiecesBelowTheProgramAndOpensTheirFolder) {
  Select(1);
  controller_.OnListCommand(ListCommand::kSplit);
  EXPECT_TRUE(controls_.warnings.empty());
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:\\prog\\two\\"});
  const Bytes& source = File(L"C:\\A\\two.exe").bytes;
  // The cut falls at the second header: bytes 0 to 65535 go to the first piece, the remaining 1000
  // to the second.
  EXPECT_EQ(File(L"C:\\prog\\two\\two_#1.exe").bytes,
            Bytes(source.begin(), source.begin() + 65536));
  EXPECT_EQ(File(L"C:\\prog\\two\\two_#2.exe").bytes, Bytes(source.begin() + 65536, source.end()));
}

TEST_F(ResultsListTest, SplitOfAChangedFileOpensItsFolderThenShowsTheFailure) {
  Select(1);
  // The file now ends just where its second header began. The headers are checked before a piece
  // is written, so not even the first one exists afterwards, though the folder is opened.
  File(L"C:\\A\\two.exe").bytes.resize(65536);  // the second header is gone
  controller_.OnListCommand(ListCommand::kSplit);
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:\\prog\\two\\"});
  EXPECT_EQ(controls_.warnings, std::vector<std::wstring>{
                                    L"文件分解失败：C:\\A\\two.exe\r\n原文件在搜索之后已经改变。"});
  EXPECT_FALSE(files_.Exists(CorePath(L"C:\\prog\\two\\two_#1.exe")));
}

TEST_F(ResultsListTest, SplitLeavingAPieceIncompleteSaysSo) {
  Select(1);
  File(L"C:\\A\\two.exe").shrink_after_reads = 1;  // while the second piece is copied
  controller_.OnListCommand(ListCommand::kSplit);
  EXPECT_EQ(launcher_.opened, std::vector<std::wstring>{L"C:\\prog\\two\\"});
  EXPECT_EQ(controls_.warnings,
            std::vector<std::wstring>{L"文件分解失败：C:\\prog\\two\\two_#2.exe\r\n"
                                      L"原文件在搜索之后已经改变。\r\n这个文件不完整。"});
}

TEST_F(ResultsListTest, SplitWhoseFolderCannotBeMadeShowsWhyAndOpensNothing) {
  // C:\gone was never added, so the folder for the pieces cannot be made; the file system's own
  // words end the warning, and no folder is opened.
  WindowController elsewhere(controls_, {files_, signatures_, launcher_, L"C:\\gone"});
  elsewhere.Load(57);
  elsewhere.Start(L"C:\\A\\two.exe");
  controls_.selected = 0;
  elsewhere.OnListCommand(ListCommand::kSplit);
  EXPECT_TRUE(launcher_.opened.empty());
  EXPECT_EQ(controls_.warnings,
            std::vector<std::wstring>{L"文件分解失败：C:\\gone\\two\r\nno such folder"});
}

// The properties box and the list file.

TEST_F(ResultsListTest, PropertiesNeedASelectionAndTheListFileAList) {
  controller_.OnListRightButtonUp();
  Select(1);
  controller_.OnListRightButtonUp();
  for (int i = 0; i < 3; ++i) {
    Select(0);
    controller_.OnListCommand(ListCommand::kRemove);
  }
  controller_.OnListRightButtonUp();
  // One menu for each right click: nothing selected, two.exe selected, list emptied. The list file
  // needs only a list, the properties a selection.
  ASSERT_EQ(controls_.menus.size(), 3u);
  EXPECT_FALSE(controls_.menus[0].properties);
  EXPECT_TRUE(controls_.menus[0].export_list);
  EXPECT_TRUE(controls_.menus[1].properties);
  EXPECT_TRUE(controls_.menus[1].export_list);
  EXPECT_FALSE(controls_.menus[2].properties);
  EXPECT_FALSE(controls_.menus[2].export_list);
  controller_.OnListCommand(ListCommand::kExport);  // an empty list: no dialog
  EXPECT_EQ(controls_.list_file_asked, 0);
}

TEST_F(ResultsListTest, ADoubleClickOrTheMenuShowsThePropertiesOfTheSelectedFile) {
  controller_.OnListDoubleClicked();  // nothing selected
  Select(1);
  controller_.OnListDoubleClicked();
  controller_.OnListCommand(ListCommand::kProperties);
  ASSERT_EQ(controls_.properties_shown.size(), 2u);
  const WindowItem& shown = controls_.properties_shown[0];
  EXPECT_EQ(shown.path, L"C:\\A\\two.exe");
  EXPECT_EQ(shown.header_offsets, (std::vector<std::uint64_t>{0, 65536}));
  EXPECT_EQ(shown.length, 66536u);  // as it was listed
}

TEST_F(WindowControllerTest, NeitherPropertiesNorTheListFileWhileAnySearchRuns) {
  const auto try_all = [&] {
    if (controls_.list.empty()) return;
    controls_.selected = 0;
    controller_.OnListSelectionChanged();
    controller_.OnListRightButtonUp();
    controller_.OnListDoubleClicked();
    controller_.OnListCommand(ListCommand::kProperties);
    controller_.OnListCommand(ListCommand::kExport);
  };
  controls_.on_pending_events = try_all;
  StartWith(L"C:\\A");  // the list answers during a command-line scan, but not these two
  Search(L"C:\\A");
  EXPECT_TRUE(controls_.properties_shown.empty());
  EXPECT_EQ(controls_.list_file_asked, 0);
  // Without a recorded menu the loop below would pass without checking anything.
  ASSERT_FALSE(controls_.menus.empty());
  for (const ListMenu& menu : controls_.menus) {
    // The other commands follow the selection even while a search runs; these two wait for its
    // end.
    EXPECT_TRUE(menu.commands);
    EXPECT_FALSE(menu.properties);
    EXPECT_FALSE(menu.export_list);
  }
}

class ListFileTest : public ResultsListTest {
 protected:
  ListFileTest() { AddFolder(L"C:\\out"); }
  const std::wstring kList = L"C:\\out\\list.csv";
  // The paths of the file's lines after the column names.
  std::vector<std::string> ListedPaths() {
    // Skips the line of column names with the mark in front of it, then takes each line up to its
    // first comma. It needs paths without commas and a line end after every line, the last too.
    const Bytes& bytes = File(kList).bytes;
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> paths;
    for (std::size_t at = text.find("\r\n") + 2; at < text.size(); at = text.find("\r\n", at) + 2) {
      paths.push_back(text.substr(at, text.find(',', at) - at));
    }
    return paths;
  }
};

TEST_F(ListFileTest, SavesTheListInItsOrderWithoutRemovedItems) {
  Select(1);
  controller_.OnListCommand(ListCommand::kRemove);
  controls_.list_file_name = kList;
  controller_.OnListCommand(ListCommand::kExport);  // with nothing selected
  EXPECT_EQ(controls_.list_file_asked, 1);
  EXPECT_TRUE(controls_.warnings.empty());
  ASSERT_TRUE(files_.Exists(CorePath(kList)));
  // The first byte of the UTF-8 byte order mark.
  EXPECT_EQ(File(kList).bytes[0], 0xEF);
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{"C:\\A\\one.exe", "C:\\A\\x.exe"}));
  EXPECT_EQ(controls_.exports, std::vector<std::wstring>{kList});
}

TEST_F(ListFileTest, AListedFileIsNeverWrittenOver) {
  const Bytes before = File(L"C:\\A\\one.exe").bytes;
  // The listed C:\A\one.exe in other letters: names are compared without regard to case, and the
  // refusal comes before the export begins.
  controls_.list_file_name = L"c:\\a\\ONE.exe";
  controller_.OnListCommand(ListCommand::kExport);
  EXPECT_EQ(controls_.warnings,
            std::vector<std::wstring>{L"导出列表失败：c:\\a\\ONE.exe\r\n不能覆盖列表中的文件。"});
  EXPECT_EQ(File(L"C:\\A\\one.exe").bytes, before);
  EXPECT_TRUE(controls_.exports.empty());
}

TEST_F(ListFileTest, ACancelledExportSaysNothingMore) {
  controls_.list_file_name = kList;
  controls_.cancel_export = true;
  controller_.OnListCommand(ListCommand::kExport);
  // The export was begun, and so recorded, before the cancel; a cancel is no failure, so no
  // warning follows.
  EXPECT_EQ(controls_.exports, std::vector<std::wstring>{kList});
  EXPECT_TRUE(controls_.warnings.empty());
}

TEST_F(ListFileTest, ACancelledDialogWritesNothing) {
  // No file name is set, which the fake gives back as a cancelled dialog.
  controller_.OnListCommand(ListCommand::kExport);
  EXPECT_EQ(controls_.list_file_asked, 1);
  EXPECT_EQ(files_.folders.at(CorePath(L"C:\\out")).names.size(), 0u);
  EXPECT_TRUE(controls_.warnings.empty());
}

TEST_F(ListFileTest, AFailedWriteSaysSoAndLeavesTheOldFileWhole) {
  AddFile(kList, {'o', 'l', 'd'});
  // Too little for the list, so the write fails. The old file keeps its bytes and the folder its
  // single name, so nothing half-written is left behind.
  files_.disk_space = 100;
  controls_.list_file_name = kList;
  controller_.OnListCommand(ListCommand::kExport);
  EXPECT_EQ(controls_.warnings,
            std::vector<std::wstring>{L"导出列表失败：C:\\out\\list.csv\r\nthe disk is full"});
  EXPECT_EQ(File(kList).bytes, (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(files_.folders.at(CorePath(L"C:\\out")).names.size(), 1u);  // nothing beside it
}

// Files and folders dropped onto the window.

TEST_F(WindowControllerTest, DroppedNamesAreExaminedAsOnTheCommandLineInAListBegunAnew) {
  AddFile(L"C:\\My Tools\\a b.exe", kTwoImages);
  Search(L"C:\\B");  // an earlier search, whose results go
  controller_.OnStopBackClicked();
  controls_.log.clear();
  // Names come one by one, so the space in "a b.exe" needs no quotes. The missing file counts as
  // examined and as failed.
  controller_.OnFilesDropped({L"C:\\My Tools\\a b.exe", L"C:\\A", L"C:\\missing.exe"});
  // As with a command-line scan there is no wait cursor; the old results are cleared before the
  // first name is examined.
  EXPECT_EQ(controls_.log,
            (Log{"page results", "buttons disabled", "caption 停止", "count 没有找到捆绑的文件",
                 "status ", "clear list", "status 搜索：C:\\My Tools\\a b.exe",
                 "item C:\\My Tools\\a b.exe", "count 从1个文件中搜索到1个",
                 "status 搜索：C:\\A\\one.exe", "item C:\\A\\one.exe", "count 从2个文件中搜索到2个",
                 "status 搜索：C:\\A\\two.exe", "count 从3个文件中搜索到2个",
                 "status 搜索：C:\\missing.exe", "count 从4个文件中搜索到2个",
                 "status 搜索完毕，有1个文件或文件夹无法读取", "caption 返回"}));
  EXPECT_EQ(controller_.search()->options().search_limit, SearchLimit::kAll);
  EXPECT_EQ(controller_.items().size(), 2u);
  EXPECT_FALSE(controls_.wait_cursor);
  // And on the results page, once that has ended.
  controller_.OnFilesDropped({L"C:\\B\\three.exe"});
  EXPECT_EQ(controls_.list, std::vector<std::wstring>{L"C:\\B\\three.exe"});
  EXPECT_EQ(controls_.count, L"从1个文件中搜索到1个");
  EXPECT_EQ(controls_.status, L"搜索完毕");
}

TEST_F(WindowControllerTest, ADropWhileASearchRunsIsRefusedWithoutAWord) {
  // Drops at every step of both searches, the command line's and the Start button's; C:\B is never
  // walked and the running search goes on.
  controls_.on_pending_events = [&] { controller_.OnFilesDropped({L"C:\\B"}); };
  StartWith(L"C:\\A");
  controller_.OnStopBackClicked();
  Search(L"C:\\A");
  EXPECT_EQ(Walked(), (std::vector<std::wstring>{L"C:\\A", L"C:\\A"}));
  EXPECT_TRUE(controls_.warnings.empty());
  EXPECT_TRUE(controls_.questions.empty());
  EXPECT_EQ(controller_.search()->files_examined(), 2);
  EXPECT_EQ(controls_.list, std::vector<std::wstring>{L"C:\\A\\one.exe"});
}

TEST_F(WindowControllerTest, ADropOnTheHelpPageIsRefused) {
  controller_.OnHelpClicked();
  controls_.log.clear();
  controller_.OnFilesDropped({L"C:\\A"});
  controller_.OnFilesDropped({});
  EXPECT_EQ(controller_.page(), Page::kHelp);
  EXPECT_TRUE(controls_.log.empty());
  EXPECT_TRUE(Walked().empty());
}

// The display of a search.

TEST_F(WindowControllerTest, StatusLineShortensTheExaminedPath) {
  // 3 + 80 + 9 = 92 characters. The drive and the file name are kept and the middle gives way.
  const std::wstring long_path = L"C:\\" + std::wstring(80, L'a') + L"\\file.exe";
  controller_.ShowExamining(CorePath(long_path));
  EXPECT_LT(controls_.status.size(), long_path.size());
  EXPECT_EQ(controls_.status.rfind(L"搜索：C:\\", 0), 0u);
  EXPECT_EQ(controls_.status.substr(controls_.status.size() - 9), L"\\file.exe");
}

TEST_F(WindowControllerTest, ProgressStripIsShownDrawnAndHidden) {
  controller_.ProgressBegin(6);
  controller_.ProgressStep(0, 6);
  controller_.ProgressStep(1, 6);
  controller_.ProgressEnd();
  // One step of six is 16.67 per cent; the last figure is 1000 / 6 cut down to 166.
  EXPECT_EQ(LogFrom(controls_.log.size() - 4),
            (Log{"strip shown", "strip 0.00 % 0", "strip 16.67 % 166", "strip hidden"}));
}

// Paints during a search, on a clock of the test's own.
class PaintPacingTest : public ::testing::Test {
 protected:
  using TimePoint = std::chrono::steady_clock::time_point;

  PaintPacingTest() { controller_.Load(57); }
  // Searches C:\T holding these files, in this order: "big" of eight blocks, each other one
  // of a few bytes.
  void Search(const std::vector<std::wstring>& names) {
    files_.AddFolder(CorePath(L"C:\\T"));
    for (const std::wstring& name : names) {
      files_.AddFile(CorePath(L"C:\\T\\" + name),
                     veridune::testing::Filler(name == L"big" ? 7 * kBlockSize + 1000 : 100));
    }
    controls_.page = Page::kSetup;
    controls_.search_limit = 3;  // all files, whatever their names
    controls_.location_text = L"C:\\T";
    controller_.OnStartClicked();
  }
  std::vector<std::string> StatusTexts() const {
    std::vector<std::string> texts;
    for (const std::string& entry : controls_.log) {
      if (entry.rfind("status ", 0) == 0) texts.push_back(entry.substr(7));
    }
    return texts;
  }

  // Stands still until a test moves it, and is declared before controller_, whose clock reads it.
  TimePoint now_{std::chrono::seconds(1000)};
  FakeControls controls_;
  veridune::testing::MemoryFileSystem files_;
  Signatures signatures_;
  RecordingLauncher launcher_;
  WindowController controller_{
      controls_, {files_, signatures_, launcher_, L"C:\\prog"}, [this] { return now_; }};
};

TEST_F(PaintPacingTest, PaintsAtMostOnceAFrameAndSetsEveryTextInOrder) {
  std::vector<std::wstring> files;
  for (int i = 1; i <= 10; ++i) files.push_back(L"f" + std::to_wstring(i));
  bool held_while_searching = true;
  controls_.on_pending_events = [&] {
    held_while_searching = held_while_searching && controls_.texts_held;
    // The clock moves between files, so f2 to f4 at 4, 8 and 12 ms are too early, f5 at 16 is due,
    // and so is f9 at 32; the next paint would be due at 47, after f10 at 36.
    now_ += std::chrono::milliseconds(4);  // each file takes 4 ms
  };
  Search(files);
  // Files at 0, 4, ..., 36 ms: painted at once, then as 15 ms have passed since the last paint.
  EXPECT_EQ(controls_.painted, (std::vector<std::wstring>{L"搜索：C:\\T\\f1", L"搜索：C:\\T\\f5",
                                                          L"搜索：C:\\T\\f9"}));
  EXPECT_TRUE(held_while_searching);
  EXPECT_FALSE(controls_.texts_held);  // the last texts are shown at the end
  // The first text is the empty one set when a search starts. Every text is set, though only three
  // were painted.
  std::vector<std::string> expected{""};
  for (int i = 1; i <= 10; ++i) expected.push_back("搜索：C:\\T\\f" + std::to_string(i));
  expected.push_back("搜索完毕");
  EXPECT_EQ(StatusTexts(), expected);
  EXPECT_EQ(controls_.count, L"从10个文件中搜索到0个");
}

TEST_F(PaintPacingTest, ALongScansNameIsPaintedBeforeItsFirstBlockIsRead) {
  std::vector<std::wstring> on_screen_at_read;
  files_.on_read = [&](const NativeString& path, const veridune::testing::ReadRecord& read) {
    // The first block of big only. Something has been painted by then, as small1 came before.
    if (read.offset == 0 && path == CorePath(L"C:\\T\\big")) {
      on_screen_at_read.push_back(controls_.painted.back());
    }
  };
  // All within one frame: only the first file and the long scan's start are painted.
  Search({L"small1", L"big", L"small2"});
  EXPECT_EQ(on_screen_at_read, std::vector<std::wstring>{L"搜索：C:\\T\\big"});
  // The clock does not move here, so no paint falls due after the first; big gets one because its
  // scan is long, small2 none.
  EXPECT_EQ(controls_.painted,
            (std::vector<std::wstring>{L"搜索：C:\\T\\small1", L"搜索：C:\\T\\big"}));
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{"", "搜索：C:\\T\\small1", "搜索：C:\\T\\big",
                                                     "搜索：C:\\T\\small2", "搜索完毕"}));
}

TEST_F(PaintPacingTest, TheProgressStripIsPaintedOnceAFrameAfterItsFirstStep) {
  files_.on_read = [&](const NativeString&, const veridune::testing::ReadRecord&) {
    // The clock moves with the reads alone. With 15 ms between paints, a step 10 ms after one is
    // too early and the next, at 20, is due.
    now_ += std::chrono::milliseconds(10);  // each block takes 10 ms
  };
  Search({L"big"});
  // The name as the search's first file, again with the empty strip before the first block,
  // then once a frame: at 20, 40 and 60 ms, none for the blocks between.
  EXPECT_EQ(controls_.painted.size(), 5u);
}

}  // namespace
}  // namespace veridune::ui
