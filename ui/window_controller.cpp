#include "ui/window_controller.h"

#include "app/command_line.h"
#include "results/details_text.h"
#include "search/path_texts.h"
#include "search/search_request.h"
#include "ui/progress_percent.h"

namespace veridune::ui {
namespace {

const std::wstring kStop = L"停止";
const std::wstring kBack = L"返回";
const std::wstring kSearchDone = L"搜索完毕";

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
  SwitchTo(Page::kResults);
  state_.search_mode = kSearchAll;
  controls_.ShowWindow();
  controls_.RepaintNow();
  {
    Raised walking(walking_);
    TextPaintsHeld held(controls_);
    last_paint_.reset();
    while (!remaining.empty() && !state_.stop_confirmed) {
      const std::wstring name = TakeNextName(remaining);
      if (backend_.IsFolder(name)) {
        backend_.SearchFolder(name, state_, *this);
      } else {
        ++state_.files_examined;
        backend_.ExamineFile(name, state_.files_examined, *this);
      }
    }
  }
  ShowSearchDone();
  SetStopBackCaption(kBack);
}

void WindowController::OnStartClicked() {
  if (page_ != Page::kSetup || walking_) return;
  const std::wstring location_text = TrimSpaces(controls_.LocationText());
  switch (CheckLocations(location_text,
                         [this](const std::wstring& path) { return backend_.IsFolder(path); })) {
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
  SetStopBackCaption(kStop);
  controls_.SetCountText(L"");
  state_.stop_requested = false;
  state_.stop_confirmed = false;
  items_.clear();
  controls_.ClearList();
  controls_.SetStatusText(L"");
  state_.files_examined = 0;
  failures_ = 0;
  state_.search_mode = controls_.SearchLimitIndex();
  state_.multi_extension = controls_.MultiExtensionTicked() ? 1 : 0;
  {
    Raised walking(walking_);
    Raised searching(searching_);
    TextPaintsHeld held(controls_);
    last_paint_.reset();
    for (const std::wstring& location : SplitLocations(location_text)) {
      if (state_.stop_confirmed) break;
      backend_.SearchFolder(TrimSpaces(location), state_, *this);
    }
  }
  ShowSearchDone();
  SetStopBackCaption(kBack);
  controls_.SetWaitCursor(false);
}

void WindowController::OnStopBackClicked() {
  if (page_ != Page::kResults) return;
  if (stop_back_caption_ != kBack) {
    state_.stop_requested = true;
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
  const OffsetsList offsets =
      BuildOffsetsList(item ? item->offsets_text : std::string(), controls_, kListWidthTwips);
  // A file that can no longer be measured (removed since the search) still shows its own name
  // and offsets: the buttons act on it, so no other file's details may stay.
  if (item != nullptr) {
    const std::optional<std::uint64_t> length = backend_.FileLength(path);
    controls_.SetStatusText(DetailsText(
        FileNamePart(path),
        length ? FormatSize(*length, backend_.ThousandsSeparator()) : std::wstring(L"无法读取"),
        offsets));
  }
  controls_.EnableResultButtons(true);
}

void WindowController::OnListRightButtonUp() {
  if (page_ != Page::kResults || searching_) return;
  int index = -1;
  const WindowItem* item = Selected(&index);
  controls_.PopUpListMenu(item != nullptr && !TrimSpaces(item->path).empty());
}

void WindowController::OnListCommand(ListCommand command) {
  if (page_ != Page::kResults || searching_) return;
  int index = -1;
  const WindowItem* item = Selected(&index);
  if (item == nullptr || item->path.empty()) return;
  switch (command) {
    case ListCommand::kLocate: {
      const std::wstring folder = FolderPart(item->path);
      if (!folder.empty()) backend_.OpenFolder(folder);
      return;
    }
    case ListCommand::kRemove:
      items_.erase(items_.begin() + index);
      controls_.RemoveListItem(static_cast<std::size_t>(index));
      controls_.EnableResultButtons(false);
      controls_.SetStatusText(L"");
      return;
    case ListCommand::kSplit: {
      const WindowItem source = *item;
      if (const std::optional<std::wstring> failure =
              backend_.Split(source.path, source.offsets_text)) {
        controls_.ShowWarning(L"文件分解失败：" + *failure);
      }
      return;
    }
  }
}

void WindowController::FileFound(const std::wstring& path, std::int64_t files_examined) {
  backend_.ExamineFile(path, files_examined, *this);
}

bool WindowController::AskStop() {
  return controls_.AskYesNo(L"没有搜索完毕，要停止搜索吗？");
}

void WindowController::ShowExamining(const std::wstring& path) {
  controls_.SetStatusText(L"搜索：" + ShortenPath(path, path_display_width_));
  PaintWhenDue();
}

void WindowController::ShowListed(const std::wstring& path, const std::string& offsets_text) {
  items_.push_back({path, offsets_text});
  controls_.AppendListItem(path);
}

void WindowController::ShowCount(std::int64_t files_examined) {
  controls_.SetCountText(L"从" + std::to_wstring(files_examined) + L"个文件中搜索到" +
                         std::to_wstring(items_.size()) + L"个");
}

void WindowController::ProgressBegin() { controls_.ShowProgressStrip(true); }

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
  if (!last_paint_ || clock_() - *last_paint_ >= kFrame) PaintNow();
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

void WindowController::SetStopBackCaption(const std::wstring& caption) {
  stop_back_caption_ = caption;
  controls_.SetStopBackCaption(caption);
}

const WindowItem* WindowController::Selected(int* index) {
  *index = controls_.SelectedListIndex();
  if (*index < 0 || static_cast<std::size_t>(*index) >= items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(*index)];
}

}  // namespace veridune::ui
