#include "ui/window_controller.h"

#include <cwctype>

#include "app/command_line.h"
#include "platform/text_services.h"
#include "search/native_path.h"
#include "search/path_texts.h"
#include "ui/details_text.h"
#include "ui/encoded_texts.h"
#include "ui/listed_split.h"
#include "ui/progress_percent.h"
#include "ui/search_request.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

const std::wstring kStop = L"停止";
const std::wstring kBack = L"返回";
const std::wstring kSearchDone = L"搜索完毕";

// The entries of the search limit's combo box, top to bottom: "仅搜索EXE文件", "仅搜索DLL文件",
// "搜索EXE和DLL文件", "搜索所有文件".
SearchLimit SearchLimitOfIndex(int index) {
  switch (index) {
    case 1:
      return SearchLimit::kDll;
    case 2:
      return SearchLimit::kExeAndDll;
    case 3:
      return SearchLimit::kAll;
    default:
      return SearchLimit::kExe;
  }
}

// The text shown after "文件分解失败：".
std::wstring SplitFailureText(const SplitFailure& failure) {
  const std::wstring reason = failure.step == SplitStep::kSourceChanged
                                  ? std::wstring(L"原文件在搜索之后已经改变。")
                                  : WindowText(failure.error.message);
  std::wstring shown = WindowPath(failure.name) + L"\r\n" + reason;
  if (failure.incomplete) shown += L"\r\n这个文件不完整。";
  return shown;
}

// Runs the walk or a scan with a flag raised, lowering it however the work ends.
class Raised {
 public:
  explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
  ~Raised() { flag_ = false; }

 private:
  bool& flag_;
};

// While a search runs, the status and count lines reach the screen with the paints of the
// search; however it ends, their last texts are put on the screen at once.
class TextPaintsHeld {
 public:
  explicit TextPaintsHeld(WindowControls& controls) : controls_(controls) {
    controls_.HoldTextPaints(true);
  }
  ~TextPaintsHeld() { controls_.HoldTextPaints(false); }

 private:
  WindowControls& controls_;
};

}  // namespace

void WindowController::Load(int path_display_width) {
  path_display_width_ = path_display_width;
  SwitchTo(Page::kSetup);
}

void WindowController::Start(const std::wstring& command_text) {
  std::wstring remaining = TrimSpaces(command_text);
  if (remaining.empty()) {
    controls_.ShowWindow();
    return;
  }
  std::vector<std::wstring> names;
  while (!remaining.empty()) names.push_back(TakeNextName(remaining));
  SwitchTo(Page::kResults);
  controls_.ShowWindow();
  controls_.RepaintNow();
  ScanNames(names);
}

void WindowController::OnFilesDropped(const std::vector<std::wstring>& names) {
  if (page_ == Page::kHelp || SearchRuns() || names.empty()) return;
  // The window as a start with these names on the command line would show it.
  SwitchTo(Page::kResults);
  controls_.EnableResultButtons(false);
  controls_.SetStopBackCaption(kStop);
  controls_.SetCountText(L"没有找到捆绑的文件");
  controls_.SetStatusText(L"");
  items_.clear();
  controls_.ClearList();
  controls_.RepaintNow();
  ScanNames(names);
}

// Names, as on the command line, are searched whatever their extension.
void WindowController::ScanNames(const std::vector<std::wstring>& names) {
  BeginSearch({.search_limit = SearchLimit::kAll});
  {
    Raised walking(walking_);
    TextPaintsHeld held(controls_);
    last_paint_.reset();
    for (const std::wstring& name : names) {
      if (stop_.confirmed) break;
      if (core_.file_system.IsFolder(CorePath(name))) {
        SearchFolder(name);
      } else {
        ExamineFile(MakeExaminer(), search_->CountNamedFile(), CorePath(name));
      }
    }
  }
  ShowSearchDone();
  controls_.SetStopBackCaption(kBack);
}

void WindowController::OnStartClicked() {
  if (page_ != Page::kSetup || walking_) return;
  const std::wstring location_text = TrimSpaces(controls_.LocationText());
  switch (CheckLocations(location_text, [this](const std::wstring& path) {
    return core_.file_system.IsFolder(CorePath(path));
  })) {
    case LocationCheck::kEmpty:
      controls_.ShowWarning(L"请先指定搜索位置。");
      controls_.FocusLocationText(false);
      return;
    case LocationCheck::kMissing:
      controls_.ShowWarning(L"指定的搜索位置不存在。");
      controls_.FocusLocationText(true);
      return;
    case LocationCheck::kValid:
      break;
  }
  SwitchTo(Page::kResults);
  controls_.SetWaitCursor(true);
  controls_.SetStopBackCaption(kStop);
  controls_.SetCountText(L"");
  items_.clear();
  controls_.ClearList();
  controls_.SetStatusText(L"");
  BeginSearch({.search_limit = SearchLimitOfIndex(controls_.SearchLimitIndex()),
               .multi_extension = controls_.MultiExtensionTicked(),
               .decode = controls_.DecodeTicked()});
  {
    Raised walking(walking_);
    Raised searching(searching_);
    TextPaintsHeld held(controls_);
    last_paint_.reset();
    for (const std::wstring& location : SplitLocations(location_text)) {
      if (stop_.confirmed) break;
      SearchFolder(TrimSpaces(location));
    }
  }
  ShowSearchDone();
  controls_.SetStopBackCaption(kBack);
  controls_.SetWaitCursor(false);
}

void WindowController::OnStopBackClicked() {
  if (page_ != Page::kResults) return;
  if (walking_) {
    stop_.requested = true;
    return;
  }
  controls_.EnableResultButtons(false);
  SwitchTo(Page::kSetup);
}

bool WindowController::OnCloseRequest() {
  switch (page_) {
    case Page::kResults:
      OnStopBackClicked();
      return false;
    case Page::kHelp:
      controls_.StopHelp();
      SwitchTo(Page::kSetup);
      return false;
    case Page::kSetup:
      break;
  }
  return true;
}

void WindowController::OnHelpClicked() {
  if (page_ != Page::kSetup) return;
  controls_.OpenHelp([this] { SwitchTo(Page::kHelp); });
}

void WindowController::OnListSelectionChanged() {
  if (page_ != Page::kResults || searching_) return;
  int index = -1;
  const WindowItem* item = Selected(&index);
  const std::wstring path = item ? item->path : std::wstring();
  const OffsetsList offsets = BuildOffsetsList(
      item ? item->header_offsets : std::vector<std::uint64_t>(), controls_, kListWidthTwips);
  // A file that can no longer be measured (removed since the search) still shows its own name
  // and offsets: the buttons act on it, so no other file's details may stay.
  if (item != nullptr) {
    std::uint64_t length = 0;
    const bool measured = core_.file_system.FileLength(CorePath(path), &length).ok();
    controls_.SetStatusText(
        DetailsText(FileNamePart(path),
                    measured ? FormatSize(length, ThousandsSeparator()) : std::wstring(L"无法读取"),
                    offsets) +
        EncodedDetailsLines(item->encoded));
  }
  controls_.EnableResultButtons(true);
}

void WindowController::OnListRightButtonUp() {
  if (page_ != Page::kResults || searching_) return;
  int index = -1;
  const WindowItem* item = Selected(&index);
  ListMenu menu;
  menu.commands = item != nullptr && !TrimSpaces(item->path).empty();
  menu.properties = item != nullptr && !SearchRuns();
  menu.export_list = !items_.empty() && !SearchRuns();
  controls_.PopUpListMenu(menu);
}

void WindowController::OnListDoubleClicked() { OnListCommand(ListCommand::kProperties); }

void WindowController::OnListCommand(ListCommand command) {
  if (page_ != Page::kResults || searching_) return;
  if (command == ListCommand::kExport) {
    if (!items_.empty() && !SearchRuns()) ExportList();
    return;
  }
  int index = -1;
  const WindowItem* item = Selected(&index);
  if (item == nullptr || item->path.empty()) return;
  switch (command) {
    case ListCommand::kLocate: {
      const std::wstring folder = FolderPart(item->path);
      // What Explorer makes of the start is its own affair.
      if (!folder.empty()) static_cast<void>(core_.launcher.OpenFolderInExplorer(CorePath(folder)));
      return;
    }
    case ListCommand::kRemove:
      items_.erase(items_.begin() + index);
      controls_.RemoveListItem(static_cast<std::size_t>(index));
      controls_.EnableResultButtons(false);
      controls_.SetStatusText(L"");
      return;
    case ListCommand::kSplit:
      Split(*item);
      return;
    case ListCommand::kProperties:
      // The box holds its own copy: the list may change under it no more than its file can.
      if (!SearchRuns()) controls_.ShowProperties(core_.file_system, WindowItem(*item));
      return;
    case ListCommand::kExport:
      return;
  }
}

void WindowController::ExportList() {
  const std::optional<std::wstring> name = controls_.AskListFileName();
  if (!name) return;
  // An examined file is never written, even when asked to.
  const auto lower = [](std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
  };
  for (const WindowItem& item : items_) {
    if (lower(item.path) == lower(*name)) {
      controls_.ShowWarning(L"导出列表失败：" + *name + L"\r\n不能覆盖列表中的文件。");
      return;
    }
  }
  const ExportOutcome outcome = controls_.ExportList(core_.file_system, items_, *name);
  if (outcome.end == ExportOutcome::End::kFailed) {
    controls_.ShowWarning(L"导出列表失败：" + *name + L"\r\n" + WindowText(outcome.error.message));
  }
}

void WindowController::Split(const WindowItem& item) {
  const SplitResult result = SplitListedFile(core_.file_system, core_.program_folder, item);
  // Explorer only on a folder that is there, with whatever pieces were finished.
  if (core_.file_system.Exists(WithoutTrailingSeparator(result.folder))) {
    static_cast<void>(core_.launcher.OpenFolderInExplorer(result.folder));
  }
  if (result.failure) controls_.ShowWarning(L"文件分解失败：" + SplitFailureText(*result.failure));
}

void WindowController::BeginSearch(const SearchOptions& options) {
  search_.emplace(core_.file_system, options, *this);
  stop_ = {};
  failures_ = 0;
}

void WindowController::SearchFolder(const std::wstring& folder) {
  search_->Walk(CorePath(folder), VERIDUNE_NATIVE("*.*"));
}

// Opened by its name in the folder that listed it, as deep as the walk goes. No length limit:
// the scanner's positions are 64-bit, so files of any length are read. A file the listing knew
// for a plain one is opened at once, its length taken from the open file: under Wine a lookup
// fewer for every file.
WalkState WindowController::FileFound(const FoundFile& file) {
  ExamineFileIn(MakeExaminer(), file.files_examined, file.path, *file.folder, file.name,
                file.listing_says_plain_file);
  return WalkState::kContinue;
}

// Asked once a request: No lets the search go on until Stop is pressed again.
WalkState WindowController::AfterEntry() {
  controls_.ProcessPendingEvents();
  if (stop_.requested && !stop_.confirmed) {
    if (controls_.AskYesNo(L"没有搜索完毕，要停止搜索吗？")) {
      stop_.confirmed = true;
    } else {
      stop_.requested = false;
    }
  }
  return stop_.confirmed ? WalkState::kStop : WalkState::kContinue;
}

void WindowController::ShowExamining(const NativeString& path) {
  controls_.SetStatusText(L"搜索：" + ShortenPath(WindowPath(path), path_display_width_));
  PaintWhenDue();
}

void WindowController::ShowBound(const NativeString& path, const ScanResult& result) {
  // The length its scan took from the open file, so that reading it again later can tell
  // whether it is still the file that was scanned; asking by path again would cost Wine a
  // lookup a listed file.
  items_.push_back(
      {WindowPath(path), result.header_offsets, result.length, encoded_scan_.TakeImages()});
  controls_.AppendListItem(items_.back().path);
}

void WindowController::ShowCount(std::int64_t files_examined) {
  controls_.SetCountText(L"从" + std::to_wstring(files_examined) + L"个文件中搜索到" +
                         std::to_wstring(items_.size()) + L"个");
}

void WindowController::ProgressBegin(std::int64_t) { controls_.ShowProgressStrip(true); }

void WindowController::ProgressStep(std::int64_t step, std::int64_t steps) {
  controls_.DrawProgress(ProgressPercentText(step, steps),
                         static_cast<double>(step) / static_cast<double>(steps));
  // A file with a progress strip takes more than a frame to read: its name and the strip are
  // on the screen before its first block is read.
  if (step == 0) {
    PaintNow();
  } else {
    PaintWhenDue();
  }
}

void WindowController::ProgressEnd() { controls_.ShowProgressStrip(false); }

void WindowController::PaintWhenDue() {
  if (FrameDue(last_paint_, clock_())) PaintNow();
}

void WindowController::PaintNow() {
  controls_.RepaintNow();
  last_paint_ = clock_();
}

void WindowController::SwitchTo(Page page) {
  page_ = page;
  controls_.ShowPage(page);
}

void WindowController::ShowSearchDone() {
  if (failures_ == 0) {
    controls_.SetStatusText(kSearchDone);
  } else {
    controls_.SetStatusText(kSearchDone + L"，有" + std::to_wstring(failures_) +
                            L"个文件或文件夹无法读取");
  }
}

const WindowItem* WindowController::Selected(int* index) {
  *index = controls_.SelectedListIndex();
  if (*index < 0 || static_cast<std::size_t>(*index) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(*index)];
}

}  // namespace veridune::ui
