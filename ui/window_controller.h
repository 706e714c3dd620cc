// The window's rules: the pages and their switches, the close rule, the Stop/Back button, the
// start with or without names on the command line, the search request of the Start button, the
// display of a search, and the commands of the results list. Plain C++: it reaches the controls
// through WindowControls and the core through the core's own interfaces: it runs the walk as
// its WalkHandler and shows each examination as its ExamineDisplay.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "detect/examine.h"
#include "detect/signatures.h"
#include "platform/file_system.h"
#include "platform/launcher.h"
#include "search/walk.h"
#include "ui/encoded_scan.h"
#include "ui/window_controls.h"
#include "ui/window_item.h"

namespace veridune::ui {

inline constexpr double kListWidthTwips = 6615;  // the width of the results list
// A search paints the window at most once in this time: a little under a frame of a 60 Hz
// screen, so that nobody sees fewer frames, while a paint for every small file (under Wine
// dearer than reading it) is left out.
inline constexpr std::chrono::milliseconds kFrame{15};

// Work paced to once a frame is due when it was never done, or a frame ago or earlier.
inline bool FrameDue(const std::optional<std::chrono::steady_clock::time_point>& last_done,
                     std::chrono::steady_clock::time_point now) {
  return !last_done || now - *last_done >= kFrame;
}

// What the window's rules use of the core and the system.
struct WindowCore {
  FileSystem& file_system;
  const Signatures& signatures;
  Launcher& launcher;           // Explorer, on a located file's folder or a split's pieces
  std::wstring program_folder;  // a split's folder is made below it
};

class WindowController final : public WalkHandler, public ExamineDisplay {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  WindowController(WindowControls& controls, WindowCore core,
                   Clock clock = std::chrono::steady_clock::now)
      : controls_(controls), core_(std::move(core)), clock_(std::move(clock)) {}

  // The load step: the path width of the status line; the setup page is the one shown.
  void Load(int path_display_width);
  // The rest of the start: the window on the setup page for an empty command-line text (or
  // one of spaces), else the command-line scan of its names on the results page.
  void Start(const std::wstring& command_text);

  // The window's events.
  void OnStartClicked();
  void OnStopBackClicked();
  bool OnCloseRequest();  // the close box, Esc, "退出", "返回" of the help page
  void OnHelpClicked();
  void OnListSelectionChanged();  // by mouse or keyboard
  void OnListRightButtonUp();
  void OnListCommand(ListCommand command);  // the popup menu, Locate and Split buttons
  void OnListDoubleClicked();               // on an item: its properties
  // Files and folders dropped onto the window: examined as the names of a command line are,
  // in a list cleared first. Refused, silently, on the help page and while a search runs.
  void OnFilesDropped(const std::vector<std::wstring>& names);
  // The program is being ended while a search runs: no further name or location is searched.
  void OnQuit() { stop_.confirmed = true; }

  // The window's own stop of the search that runs or ran last.
  struct StopRequest {
    bool requested = false;  // the Stop button (or Esc, or a close) while walking
    bool confirmed = false;  // Yes to the stop question, or the program's end
  };

  Page page() const { return page_; }
  bool searching() const { return searching_; }
  // The search that runs or ran last; null before the first.
  const Search* search() const { return search_ ? &*search_ : nullptr; }
  const StopRequest& stop() const { return stop_; }
  const std::vector<WindowItem>& items() const { return items_; }

  // WalkHandler.
  WalkState FileFound(const FoundFile& file) override;
  // Runs the pending events; a stop requested there or earlier is asked about once.
  WalkState AfterEntry() override;
  WalkState FolderFailed(const NativeString&, const SystemError&) override {
    ++failures_;
    return WalkState::kContinue;
  }

  // ExamineDisplay.
  void ShowExamining(const NativeString& path) override;
  void ShowScanFailure(const NativeString&, const ScanResult&) override { ++failures_; }
  void ShowBound(const NativeString& path, const ScanResult& result) override;
  void ShowCount(std::int64_t files_examined) override;
  void ProgressBegin(std::int64_t steps) override;
  void ProgressStep(std::int64_t step, std::int64_t steps) override;
  void ProgressEnd() override;

 private:
  // Every search begins here, the Start button's, the command line's and a drop's: with its
  // options fixed, its count at none, no stop requested and no failure.
  void BeginSearch(const SearchOptions& options);
  // Walks folder and every folder below it with the pattern "*.*".
  void SearchFolder(const std::wstring& folder);
  // The command-line scan of these names: every file examined, every folder searched.
  void ScanNames(const std::vector<std::wstring>& names);
  // Any search runs, the command-line scan and a drop's included.
  bool SearchRuns() const { return walking_; }
  void ExportList();
  // The examiner of every file of a search: the window shows it, and reads it into block_; a
  // search for programs stored encoded too scans with encoded_scan_.
  Examiner MakeExaminer() {
    return Examiner{core_.file_system, core_.signatures, *this, block_,
                    search_->options().decode ? &encoded_scan_ : nullptr};
  }
  void Split(const WindowItem& item);
  void SwitchTo(Page page);
  // Paints during a search: once a frame has passed since the last paint, or at once.
  void PaintWhenDue();
  void PaintNow();
  // "搜索完毕", with the number of what could not be read when there was any.
  void ShowSearchDone();
  // The item selected in the results list, or nullptr.
  const WindowItem* Selected(int* index);

  WindowControls& controls_;
  WindowCore core_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_paint_;  // of this search
  Page page_ = Page::kSetup;
  int path_display_width_ = 0;
  std::optional<Search> search_;
  StopRequest stop_;
  std::int64_t failures_ = 0;  // files and folders of this search that could not be read
  bool searching_ = false;     // a search from the Start button runs
  // Any search runs, the command-line scan included: the Stop/Back button stops, not goes back.
  bool walking_ = false;
  std::vector<WindowItem> items_;
  BlockBuffer block_;  // every file of every search is read into it
  EncodedScan encoded_scan_;
};

}  // namespace veridune::ui
