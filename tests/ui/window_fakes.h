// Fake controls that record what the window's rules do to them, and a fake core whose folders
// and files are maps.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/search_backend.h"
#include "ui/window_controls.h"

namespace veridune::ui::testing {

std::string Narrow(const std::wstring& text);

class FakeControls : public WindowControls {
 public:
  // Every call that changes something, in order, as "what value" (UTF-8).
  std::vector<std::string> log;
  Page page = Page::kSetup;
  bool window_shown = false;
  std::wstring location_text;
  int search_limit = 0;
  bool multi_extension = false;
  std::wstring status, count, stop_back = L"停止";
  bool result_buttons = false;
  bool wait_cursor = false;
  std::vector<std::wstring> list;
  int selected = -1;
  std::vector<std::wstring> warnings;
  std::deque<bool> answers;  // the stop question's answers, Yes when none is left
  std::vector<std::wstring> questions;
  std::vector<bool> popups;  // the enabled state of each popup
  bool strip_visible = false;
  int help_opened = 0, help_stopped = 0;
  // Run at every pending-events step: what the user does while a search runs.
  std::function<void()> on_pending_events;
  // The status line on the screen at every paint (RepaintNow), and whether texts are held.
  std::vector<std::wstring> painted;
  bool texts_held = false;

  double LineWidthTwips(const std::wstring& line) const override {
    return 100.0 * static_cast<double>(line.size());
  }
  void ShowWindow() override;
  void ShowPage(Page shown) override;
  std::wstring LocationText() override { return location_text; }
  void FocusLocationText(bool select_all) override;
  int SearchLimitIndex() override { return search_limit; }
  bool MultiExtensionTicked() override { return multi_extension; }
  void SetStatusText(const std::wstring& text) override;
  void SetCountText(const std::wstring& text) override;
  void SetStopBackCaption(const std::wstring& text) override;
  void EnableResultButtons(bool enabled) override;
  void ClearList() override;
  void AppendListItem(const std::wstring& text) override;
  void RemoveListItem(std::size_t index) override;
  int SelectedListIndex() override { return selected; }
  void PopUpListMenu(bool commands_enabled) override;
  void ShowProgressStrip(bool visible) override;
  void DrawProgress(const std::wstring& text, double fraction) override;
  void SetWaitCursor(bool wait) override;
  void RepaintNow() override { painted.push_back(status); }
  void HoldTextPaints(bool held) override { texts_held = held; }
  void ProcessPendingEvents() override;
  void ShowWarning(const std::wstring& text) override;
  bool AskYesNo(const std::wstring& text) override;
  void OpenHelp(const std::function<void()>& show_page) override;
  void StopHelp() override;
};

class FakeBackend : public SearchBackend {
 public:
  std::map<std::wstring, std::vector<std::wstring>> folders;  // a folder's files, in order
  std::map<std::wstring, std::string> offsets;                // a file's offsets text
  std::map<std::wstring, std::uint64_t> lengths;
  std::set<std::wstring> unreadable;  // files that cannot be read, folders that cannot be listed
  // Files scanned in this many steps with the progress strip; on_block_read runs after each
  // step, where the real scan reads the step's block.
  std::map<std::wstring, std::int64_t> progress_steps;
  std::function<void(const std::wstring& path, std::int64_t step)> on_block_read;
  std::vector<std::wstring> walked, examined, opened;
  std::vector<std::pair<std::wstring, std::string>> splits;
  std::optional<std::wstring> split_failure;

  // Trailing spaces are ignored, as Windows ignores them at the end of a name.
  bool IsFolder(const std::wstring& path) override {
    return folders.count(path.substr(0, path.find_last_not_of(L' ') + 1)) != 0;
  }
  // Every file of the folder, with pending events and the stop question after each, as the
  // folder walk does.
  void SearchFolder(const std::wstring& folder, SearchState& state, SearchEvents& events) override;
  void ExamineFile(const std::wstring& path, std::int64_t files_examined,
                   SearchEvents& events) override;
  std::optional<std::uint64_t> FileLength(const std::wstring& path) override;
  std::wstring ThousandsSeparator() override { return L","; }
  void OpenFolder(const std::wstring& folder) override { opened.push_back(folder); }
  std::optional<std::wstring> Split(const std::wstring& path,
                                    const std::string& offsets_text) override {
    splits.emplace_back(path, offsets_text);
    return split_failure;
  }
};

}  // namespace veridune::ui::testing
