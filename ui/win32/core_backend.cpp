#include "ui/win32/core_backend.h"

#include "detect/examine.h"
#include "results/split_file.h"
#include "platform/text_services.h"

namespace veridune::ui {
namespace {

class WalkEvents final : public WalkHandler {
 public:
  WalkEvents(SearchEvents& events, bool& listed_plain_file)
      : events_(events), listed_plain_file_(listed_plain_file) {}
  // The window examines the file it is told of; what the listing knew of it goes along.
  void ExamineFile(const NativeString& path, std::int64_t files_examined,
                   bool listed_plain_file) override {
    listed_plain_file_ = listed_plain_file;
    events_.FileFound(path, files_examined);
    listed_plain_file_ = false;
  }
  void ProcessPendingEvents() override { events_.ProcessPendingEvents(); }
  bool AskStop() override { return events_.AskStop(); }
  void FolderFailed(const NativeString&, const SystemError&) override { events_.CountFailure(); }

 private:
  SearchEvents& events_;
  bool& listed_plain_file_;
};

class ExamineEvents final : public ExamineDisplay {
 public:
  ExamineEvents(SearchEvents& events, const ResultsStore& store) : events_(events), store_(store) {}
  void ShowExamining(const NativeString& path) override { events_.ShowExamining(path); }
  void ShowScanFailure(const NativeString&, const ScanResult&) override {
    events_.CountFailure();
  }
  void ShowListed(std::size_t index) override {
    events_.ShowListed(store_[index].path, store_[index].offsets_text);
  }
  void ShowCount(std::int64_t files_examined, std::size_t) override {
    events_.ShowCount(files_examined);
  }
  void ProgressBegin(std::int64_t) override { events_.ProgressBegin(); }
  void ProgressStep(std::int64_t step, std::int64_t steps) override {
    events_.ProgressStep(step, steps);
  }
  void ProgressEnd() override { events_.ProgressEnd(); }

 private:
  SearchEvents& events_;
  const ResultsStore& store_;
};

// Keeps the split's failure as the text the window shows after "文件分解失败：".
class SplitFailureText final : public SplitDisplay {
 public:
  void ShowSplitFailure(const SplitFailure& failure) override {
    std::wstring reason = failure.step == SplitStep::kSourceChanged
                              ? std::wstring(L"原文件在搜索之后已经改变。")
                              : FromUtf8(failure.error.message);
    std::wstring shown = failure.name + L"\r\n" + reason;
    if (failure.incomplete) shown += L"\r\n这个文件不完整。";
    text = shown;
  }
  std::optional<std::wstring> text;
};

}  // namespace

void CoreBackend::SearchFolder(const std::wstring& folder, SearchState& state,
                               SearchEvents& events) {
  WalkEvents walk_events(events, listed_plain_file_);
  veridune::SearchFolder(file_system_, state, walk_events, folder, L"*.*");
}

void CoreBackend::ExamineFile(const std::wstring& path, std::int64_t files_examined,
                              SearchEvents& events) {
  scratch_.Clear();
  ExamineEvents display(events, scratch_);
  // No length limit: the scanner's positions are 64-bit, so files of any length are read.
  ScanOptions options;
  // A file the listing knew for a plain one is opened at once, its length taken from the open
  // file: under Wine a lookup fewer for every file.
  options.listed_plain_file = listed_plain_file_;
  listed_plain_file_ = false;
  veridune::ExamineFile(Examiner{file_system_, signatures_, options, scratch_, display},
                        files_examined, path);
  scratch_.Clear();
}

std::optional<std::uint64_t> CoreBackend::FileLength(const std::wstring& path) {
  std::uint64_t length = 0;
  if (file_system_.FileLength(path, &length).failed()) return std::nullopt;
  return length;
}

std::wstring CoreBackend::ThousandsSeparator() { return veridune::ThousandsSeparator(); }

void CoreBackend::OpenFolder(const std::wstring& folder) {
  // What Explorer makes of the start is its own affair.
  static_cast<void>(launcher_.OpenFolderInExplorer(folder));
}

std::optional<std::wstring> CoreBackend::Split(const std::wstring& path,
                                               const std::string& offsets_text) {
  SplitFailureText failure;
  SplitFile(Splitter{file_system_, program_folder_, &launcher_, &failure}, path, offsets_text);
  return failure.text;
}

}  // namespace veridune::ui
