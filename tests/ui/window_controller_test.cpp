#include "ui/window_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include <string>
#include <vector>

#include "tests/ui/window_fakes.h"

namespace veridune::ui {
namespace {

using testing::FakeBackend;
using testing::FakeControls;
using Log = std::vector<std::string>;

class WindowControllerTest : public ::testing::Test {
 protected:
  WindowControllerTest() {
    backend_.folders[L"C:\\A"] = {L"C:\\A\\one.exe", L"C:\\A\\two.exe"};
    backend_.folders[L"C:\\B"] = {L"C:\\B\\three.exe"};
    backend_.offsets[L"C:\\A\\one.exe"] = "1,4097,";
    backend_.offsets[L"C:\\A\\two.exe"] = "1,";
    backend_.offsets[L"C:\\B\\three.exe"] = "10,";
    controller_.Load(57);
  }

  // Runs a search from the Start button over the given location text.
  void Search(const std::wstring& location_text) {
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
  FakeBackend backend_;
  WindowController controller_{controls_, backend_};
};

// The start.

TEST_F(WindowControllerTest, EmptyCommandLineShowsTheSetupPageAndExaminesNothing) {
  StartWith(L"   ");
  EXPECT_EQ(controls_.log, Log{"show window"});
  EXPECT_EQ(controller_.page(), Page::kSetup);
  EXPECT_TRUE(backend_.examined.empty());
}

TEST_F(WindowControllerTest, CommandLineScanShowsResultsFirstAndEndsOnDoneAndBack) {
  backend_.offsets[L"C:\\My Tools\\a.exe"] = "1,4097,";
  StartWith(L"\"C:\\My Tools\\a.exe\"   C:\\A b.dat");
  EXPECT_EQ(controls_.log,
            (Log{"page results", "show window", "status 搜索：C:\\My Tools\\a.exe",
                 "item C:\\My Tools\\a.exe", "count 从1个文件中搜索到1个",
                 "status 搜索：C:\\A\\one.exe", "item C:\\A\\one.exe", "count 从2个文件中搜索到2个",
                 "status 搜索：C:\\A\\two.exe", "count 从3个文件中搜索到2个", "status 搜索：b.dat",
                 "count 从4个文件中搜索到2个", "status 搜索完毕", "caption 返回"}));
  EXPECT_EQ(backend_.walked, std::vector<std::wstring>{L"C:\\A"});
  EXPECT_EQ(controller_.state().search_mode, kSearchAll);
  EXPECT_EQ(controller_.state().files_examined, 4);
}

TEST_F(WindowControllerTest, CommandLineScanLetsTheResultsListAnswerWhileItRuns) {
  bool searching_seen = true;
  controls_.on_pending_events = [&] {
    searching_seen = controller_.searching();
    controls_.selected = 0;
    backend_.lengths[L"C:\\A\\one.exe"] = 8192;
    controller_.OnListSelectionChanged();
    controls_.on_pending_events = nullptr;
  };
  StartWith(L"C:\\A");
  EXPECT_FALSE(searching_seen);
  EXPECT_TRUE(controls_.result_buttons);
  EXPECT_FALSE(controls_.wait_cursor);
}

TEST_F(WindowControllerTest, ConfirmedStopDuringACommandLineScanSkipsTheRemainingNames) {
  controls_.on_pending_events = [&] { controller_.OnStopBackClicked(); };
  StartWith(L"C:\\A C:\\B x.exe");
  EXPECT_EQ(backend_.walked, std::vector<std::wstring>{L"C:\\A"});
  EXPECT_EQ(backend_.examined, std::vector<std::wstring>{L"C:\\A\\one.exe"});
  EXPECT_EQ(controls_.status, L"搜索完毕");
  EXPECT_EQ(controls_.stop_back, L"返回");
}

TEST_F(WindowControllerTest, AQuitDuringACommandLineScanSearchesNoFurtherName) {
  controls_.on_pending_events = [&] { controller_.OnQuit(); };
  StartWith(L"C:\\A C:\\B");
  EXPECT_EQ(backend_.walked, std::vector<std::wstring>{L"C:\\A"});
  EXPECT_TRUE(controls_.questions.empty());
}

TEST_F(WindowControllerTest, CommandLineScanEndsSayingHowManyFilesAndFoldersCouldNotBeRead) {
  backend_.folders[L"C:\\Locked"] = {};
  backend_.unreadable = {L"missing.exe", L"C:\\Locked", L"C:\\A\\two.exe"};
  StartWith(L"missing.exe C:\\A C:\\Locked");
  EXPECT_EQ(controls_.status, L"搜索完毕，有3个文件或文件夹无法读取");
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到1个");
  EXPECT_EQ(controls_.stop_back, L"返回");
}

// The search request of the Start button.

TEST_F(WindowControllerTest, StartWithNoLocationWarnsAndFocusesTheBox) {
  backend_.folders[L""] = {};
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
  EXPECT_EQ(LogFrom(before), (Log{"warning 指定的搜索位置不存在。", "focus location, all selected"}));
  EXPECT_EQ(backend_.walked.size(), 1u);
  EXPECT_EQ(controller_.items().size(), 1u);
}

TEST_F(WindowControllerTest, StartResetsInOrderAndWalksEveryLocationTrimmed) {
  controls_.search_limit = 2;
  controls_.multi_extension = true;
  const std::size_t before = controls_.log.size();
  Search(L"  C:\\A;C:\\B ;");
  EXPECT_EQ(backend_.walked, (std::vector<std::wstring>{L"C:\\A", L"C:\\B"}));
  EXPECT_EQ(LogFrom(before),
            (Log{"page results", "cursor wait", "caption 停止", "count ", "clear list", "status ",
                 "status 搜索：C:\\A\\one.exe", "item C:\\A\\one.exe", "count 从1个文件中搜索到1个",
                 "status 搜索：C:\\A\\two.exe", "count 从2个文件中搜索到1个",
                 "status 搜索：C:\\B\\three.exe", "item C:\\B\\three.exe",
                 "count 从3个文件中搜索到2个", "status 搜索完毕", "caption 返回",
                 "cursor default"}));
  EXPECT_EQ(controller_.state().search_mode, 2);
  EXPECT_EQ(controller_.state().multi_extension, 1);
  EXPECT_FALSE(controller_.searching());
}

TEST_F(WindowControllerTest, EachSearchCountsItsOwnFailures) {
  backend_.unreadable = {L"C:\\A\\one.exe"};
  Search(L"C:\\A;C:\\B");
  EXPECT_EQ(controls_.status, L"搜索完毕，有1个文件或文件夹无法读取");
  EXPECT_EQ(controls_.list, std::vector<std::wstring>{L"C:\\B\\three.exe"});
  controller_.OnStopBackClicked();
  backend_.unreadable.clear();
  Search(L"C:\\A");
  EXPECT_EQ(controls_.status, L"搜索完毕");
}

TEST_F(WindowControllerTest, ASearchThatExaminesNothingLeavesTheCountLineEmpty) {
  backend_.folders[L"C:\\Empty"] = {};
  Search(L"C:\\Empty");
  EXPECT_EQ(controls_.count, L"");
  EXPECT_TRUE(controls_.list.empty());
}

TEST_F(WindowControllerTest, NewSearchClearsTheStopFlagsAndTheCount) {
  controls_.on_pending_events = [&] { controller_.OnStopBackClicked(); };
  Search(L"C:\\A");
  ASSERT_TRUE(controller_.state().stop_confirmed);
  controller_.OnStopBackClicked();
  controls_.on_pending_events = nullptr;
  Search(L"C:\\A;C:\\B");
  EXPECT_FALSE(controller_.state().stop_confirmed);
  EXPECT_EQ(controller_.state().files_examined, 3);
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到2个");
}

TEST_F(WindowControllerTest, ResultsListIgnoresEveryCommandWhileTheStartButtonsSearchRuns) {
  controls_.on_pending_events = [&] {
    if (controls_.list.empty()) return;
    EXPECT_TRUE(controller_.searching());
    controls_.selected = 0;
    backend_.lengths[L"C:\\A\\one.exe"] = 1;
    controller_.OnListSelectionChanged();
    controller_.OnListRightButtonUp();
    controller_.OnListCommand(ListCommand::kLocate);
    controller_.OnListCommand(ListCommand::kSplit);
    controller_.OnListCommand(ListCommand::kRemove);
  };
  Search(L"C:\\A");
  EXPECT_FALSE(controls_.result_buttons);
  EXPECT_TRUE(controls_.popups.empty());
  EXPECT_TRUE(backend_.opened.empty());
  EXPECT_TRUE(backend_.splits.empty());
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
  backend_.folders[L"C:\\C"] = {L"C:\\C\\four.exe"};
  controls_.answers = GetParam().answers;
  int pending = 0;
  controls_.on_pending_events = [&] {
    if (++pending == 1) controller_.OnStopBackClicked();
  };
  Search(L"C:\\A;C:\\B;C:\\C");
  EXPECT_EQ(controls_.questions, std::vector<std::wstring>{L"没有搜索完毕，要停止搜索吗？"});
  EXPECT_EQ(backend_.walked, GetParam().walked);
  EXPECT_EQ(controller_.state().files_examined, GetParam().files_examined);
  EXPECT_EQ(controls_.status, L"搜索完毕");
  EXPECT_EQ(controls_.stop_back, L"返回");
  EXPECT_FALSE(controls_.wait_cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StopQuestionTest,
    ::testing::Values(StopCase{"Yes", {true}, {L"C:\\A"}, 1},
                      StopCase{"No", {false}, {L"C:\\A", L"C:\\B", L"C:\\C"}, 4}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.label; });

TEST_F(WindowControllerTest, CloseOnTheSetupPageGoesAhead) {
  EXPECT_TRUE(controller_.OnCloseRequest());
}

TEST_F(WindowControllerTest, CloseOnTheHelpPageStopsTheScrollingAndShowsTheSetupPage) {
  std::size_t before = controls_.log.size();
  controller_.OnHelpClicked();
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
  controls_.answers = {false};
  Search(L"C:\\A");
  EXPECT_FALSE(closed);
  EXPECT_EQ(controls_.questions.size(), 1u);
  EXPECT_EQ(controller_.state().files_examined, 2);
  EXPECT_EQ(controller_.page(), Page::kResults);
}

TEST_F(WindowControllerTest, CloseAfterASearchGoesBackKeepingTheResults) {
  Search(L"C:\\A;C:\\B");
  controls_.selected = 0;
  backend_.lengths[L"C:\\A\\one.exe"] = 8192;
  controller_.OnListSelectionChanged();
  const std::wstring details = controls_.status;
  const std::size_t before = controls_.log.size();
  EXPECT_FALSE(controller_.OnCloseRequest());
  EXPECT_EQ(LogFrom(before), (Log{"buttons disabled", "page setup"}));
  EXPECT_EQ(controls_.list.size(), 2u);
  EXPECT_EQ(controls_.status, details);
  EXPECT_EQ(controls_.count, L"从3个文件中搜索到2个");
}

TEST_F(WindowControllerTest, BackButtonOnlyGoesBackOnceItReadsBack) {
  controls_.on_pending_events = [&] {
    controller_.OnStopBackClicked();
    EXPECT_EQ(controller_.page(), Page::kResults);
  };
  controls_.answers = {false, false};
  Search(L"C:\\A");
  EXPECT_EQ(controls_.questions.size(), 2u);
  controller_.OnStopBackClicked();
  EXPECT_EQ(controller_.page(), Page::kSetup);
}

TEST_F(WindowControllerTest, ControlsOfAHiddenPageDoNothing) {
  controller_.OnStopBackClicked();
  EXPECT_FALSE(controller_.state().stop_requested);
  Search(L"C:\\A");
  const std::size_t walked = backend_.walked.size();
  controller_.OnStartClicked();  // the setup page is hidden now
  controller_.OnHelpClicked();
  EXPECT_EQ(backend_.walked.size(), walked);
  EXPECT_EQ(controller_.page(), Page::kResults);
}

// The results list.

class ResultsListTest : public WindowControllerTest {
 protected:
  ResultsListTest() {
    backend_.folders[L"C:\\A"] = {L"C:\\A\\one.exe", L"C:\\A\\two.exe", L"C:\\A\\x.exe"};
    backend_.offsets[L"C:\\A\\two.exe"] = "1,65537,";
    backend_.offsets[L"C:\\A\\x.exe"] = "4097,";
    backend_.lengths = {{L"C:\\A\\one.exe", 1234567}, {L"C:\\A\\two.exe", 999},
                        {L"C:\\A\\x.exe", 1000}};
    Search(L"C:\\A");
  }
  void Select(int index) {
    controls_.selected = index;
    controller_.OnListSelectionChanged();
  }
};

TEST_F(ResultsListTest, SelectingShowsTheDetailsAndEnablesTheButtons) {
  Select(0);
  EXPECT_EQ(controls_.status,
            L"文件:one.exe  大小:1,234,567 B\r\n包括2个可执行的文件头。偏移:0(0), 4096(1000), ");
  EXPECT_TRUE(controls_.result_buttons);
}

TEST_F(ResultsListTest, AFileThatCannotBeMeasuredShowsItsOwnNameAndOffsets) {
  Select(2);
  backend_.lengths.erase(L"C:\\A\\one.exe");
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
  Select(1);
  EXPECT_EQ(controls_.status, L"文件:x.exe  大小:1,000 B\r\n包括1个可执行的文件头。偏移:4096(1000), ");
}

TEST_F(ResultsListTest, RemovingTheOnlyItemLeavesAnEmptyList) {
  for (int i = 0; i < 3; ++i) {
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
  EXPECT_EQ(backend_.opened, std::vector<std::wstring>{L"C:\\A"});
}

TEST_F(ResultsListTest, LocateOfAFileInADrivesRootOpensTheDriveAndOfABareNameNothing) {
  backend_.offsets[L"C:\\x.exe"] = "1,2,";
  backend_.offsets[L"bare.exe"] = "1,2,";
  controller_.OnStopBackClicked();
  controls_.log.clear();
  WindowController scan(controls_, backend_);
  scan.Load(57);
  scan.Start(L"C:\\x.exe bare.exe");
  controls_.selected = 0;
  scan.OnListCommand(ListCommand::kLocate);
  controls_.selected = 1;
  scan.OnListCommand(ListCommand::kLocate);
  EXPECT_EQ(backend_.opened, std::vector<std::wstring>{L"C:"});
}

TEST_F(ResultsListTest, SplitHandsOverTheSelectedFileAndShowsAFailure) {
  Select(1);
  controller_.OnListCommand(ListCommand::kSplit);
  EXPECT_TRUE(controls_.warnings.empty());
  backend_.split_failure = L"C:\\prog\\two\\_#2.exe: disk full";
  controller_.OnListCommand(ListCommand::kSplit);
  EXPECT_EQ(backend_.splits, (std::vector<std::pair<std::wstring, std::string>>{
                                 {L"C:\\A\\two.exe", "1,65537,"}, {L"C:\\A\\two.exe", "1,65537,"}}));
  EXPECT_EQ(controls_.warnings,
            std::vector<std::wstring>{L"文件分解失败：C:\\prog\\two\\_#2.exe: disk full"});
}

// The display of a search.

TEST_F(WindowControllerTest, StatusLineShortensTheExaminedPath) {
  const std::wstring long_path = L"C:\\" + std::wstring(80, L'a') + L"\\file.exe";
  controller_.ShowExamining(long_path);
  EXPECT_LT(controls_.status.size(), long_path.size());
  EXPECT_EQ(controls_.status.rfind(L"搜索：C:\\", 0), 0u);
  EXPECT_EQ(controls_.status.substr(controls_.status.size() - 9), L"\\file.exe");
}

TEST_F(WindowControllerTest, ProgressStripIsShownDrawnAndHidden) {
  controller_.ProgressBegin();
  controller_.ProgressStep(0, 6);
  controller_.ProgressStep(1, 6);
  controller_.ProgressEnd();
  EXPECT_EQ(LogFrom(controls_.log.size() - 4),
            (Log{"strip shown", "strip 0.00 % 0", "strip 16.67 % 166", "strip hidden"}));
}

// Paints during a search, on a clock of the test's own.
class PaintPacingTest : public ::testing::Test {
 protected:
  using TimePoint = std::chrono::steady_clock::time_point;

  PaintPacingTest() { controller_.Load(57); }
  void Search(const std::vector<std::wstring>& files) {
    backend_.folders[L"C:\\T"] = files;
    controls_.page = Page::kSetup;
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

  TimePoint now_{std::chrono::seconds(1000)};
  FakeControls controls_;
  FakeBackend backend_;
  WindowController controller_{controls_, backend_, [this] { return now_; }};
};

TEST_F(PaintPacingTest, PaintsAtMostOnceAFrameAndSetsEveryTextInOrder) {
  std::vector<std::wstring> files;
  for (int i = 1; i <= 10; ++i) files.push_back(L"f" + std::to_wstring(i));
  bool held_while_searching = true;
  controls_.on_pending_events = [&] {
    held_while_searching = held_while_searching && controls_.texts_held;
    now_ += std::chrono::milliseconds(4);  // each file takes 4 ms
  };
  Search(files);
  // Files at 0, 4, ..., 36 ms: painted at once, then as 15 ms have passed since the last paint.
  EXPECT_EQ(controls_.painted, (std::vector<std::wstring>{L"搜索：f1", L"搜索：f5", L"搜索：f9"}));
  EXPECT_TRUE(held_while_searching);
  EXPECT_FALSE(controls_.texts_held);  // the last texts are shown at the end
  std::vector<std::string> expected{""};
  for (int i = 1; i <= 10; ++i) expected.push_back("搜索：f" + std::to_string(i));
  expected.push_back("搜索完毕");
  EXPECT_EQ(StatusTexts(), expected);
  EXPECT_EQ(controls_.count, L"从10个文件中搜索到0个");
}

TEST_F(PaintPacingTest, ALongScansNameIsPaintedBeforeItsFirstBlockIsRead) {
  backend_.progress_steps[L"big"] = 8;
  std::vector<std::wstring> on_screen_at_read;
  backend_.on_block_read = [&](const std::wstring&, std::int64_t step) {
    if (step == 0) on_screen_at_read.push_back(controls_.painted.back());
  };
  // All within one frame: only the first file and the long scan's start are painted.
  Search({L"small1", L"big", L"small2"});
  EXPECT_EQ(on_screen_at_read, std::vector<std::wstring>{L"搜索：big"});
  EXPECT_EQ(controls_.painted, (std::vector<std::wstring>{L"搜索：small1", L"搜索：big"}));
  EXPECT_EQ(StatusTexts(), (std::vector<std::string>{"", "搜索：small1", "搜索：big", "搜索：small2",
                                                     "搜索完毕"}));
}

TEST_F(PaintPacingTest, TheProgressStripIsPaintedOnceAFrameAfterItsFirstStep) {
  backend_.progress_steps[L"big"] = 8;
  backend_.on_block_read = [&](const std::wstring&, std::int64_t) {
    now_ += std::chrono::milliseconds(10);  // each block takes 10 ms
  };
  Search({L"big"});
  // The name as the search's first file, again with the empty strip before the first block,
  // then once a frame: at 20, 40 and 60 ms, none for the blocks between.
  EXPECT_EQ(controls_.painted.size(), 5u);
}

}  // namespace
}  // namespace veridune::ui
