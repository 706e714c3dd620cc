/*
 * Stands in for the window's controls and for the folder launcher, so that window logic can be
 * tested without a real screen. Calls update plain fields that mirror what a user would see and
 * append a line of text to a shared log, which lets a test check both the final state and the
 * order of calls. Answers to dialogs come from values the test sets beforehand. Exporting is the
 * exception: unless cancelled, it runs a real ListExporter and blocks until that reports an
 * outcome.
 */
#include "tests/ui/window_fakes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ui/window_paths.h"

namespace veridune::ui::testing {

// Encodes each wide character by itself as one, two or three UTF-8 bytes, so log lines can be
// compared as plain strings. For example, U+00E9 takes the two-byte branch and becomes 0xC3 0xA9.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
const char* PageName(Page page) {
  switch (page) {
    case Page::kSetup:
      return "setup";
    case Page::kResults:
      return "results";
    case Page::kHelp:
      return "help";
  }
  // Reached only for a value outside the enumerators above.
  return "?";
}
}  // namespace

void FakeControls::ShowWindow() {
  window_shown = true;
  log.push_back("show window");
}
void FakeControls::ShowPage(Page shown) {
  page = shown;
  log.push_back(std::string("page ") + PageName(shown));
}
void FakeControls::FocusLocationText(bool select_all) {
  log.push_back(select_all ? "focus location, all selected" : "focus location");
}
void FakeControls::SetStatusText(const std::wstring& text) {
  status = text;
  log.push_back("status " + Narrow(text));
}
void FakeControls::SetCountText(const std::wstring& text) {
  count = text;
  log.push_back("count " + Narrow(text));
}
void FakeControls::SetStopBackCaption(const std::wstring& text) {
  stop_back = text;
  log.push_back("caption " + Narrow(text));
}
void FakeControls::EnableResultButtons(bool enabled) {
  result_buttons = enabled;
  log.push_back(enabled ? "buttons enabled" : "buttons disabled");
}
void FakeControls::ClearList() {
  list.clear();
  // Clearing or removing rows drops the selection, so a test that needs one must set it again
  // afterwards.
  selected = -1;
  log.push_back("clear list");
}
void FakeControls::AppendListItem(const std::wstring& text) {
  list.push_back(text);
  log.push_back("item " + Narrow(text));
}
void FakeControls::RemoveListItem(std::size_t index) {
  // The index must name an existing row, since erase has no bounds check.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  selected = -1;
  log.push_back("remove item " + std::to_string(index));
}
void FakeControls::PopUpListMenu(const ListMenu& menu) {
  popups.push_back(menu.commands);
  menus.push_back(menu);
  log.push_back(menu.commands ? "popup enabled" : "popup disabled");
}
void FakeControls::ShowProperties(FileSystem&, const WindowItem& item) {
  properties_shown.push_back(item);
  log.push_back("properties " + Narrow(item.path));
}
std::optional<std::wstring> FakeControls::AskListFileName() {
  ++list_file_asked;
  log.push_back("save dialog");
  return list_file_name;
}
ExportOutcome FakeControls::ExportList(FileSystem& file_system,
                                       const std::vector<WindowItem>& items,
                                       const std::wstring& path) {
  exports.push_back(path);
  log.push_back("export " + Narrow(path));
  // The path is already recorded here, so a cancelled export still shows up in exports and the
  // log, but no exporter is created.
  if (cancel_export) return {ExportOutcome::End::kCancelled, {}};
  std::mutex mutex;
  std::condition_variable news;
  bool told = false;
  // The callback captures the mutex, condition variable and flag by reference. They are declared
  // before the exporter, so they are destroyed after it.
  ListExporter exporter(file_system, items, CorePath(path), [&] {
    std::lock_guard<std::mutex> lock(mutex);
    told = true;
    news.notify_one();
  });
  // One fixed deadline covers the whole loop, so repeated progress news cannot stretch the wait
  // beyond ten seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (!news.wait_until(lock, end, [&] { return told; })) {
        return {ExportOutcome::End::kFailed, {ErrorKind::kOther, "the export never ended"}};
      }
      // Reset before Take, so news that arrives during or after Take sets the flag again and wakes
      // the next round instead of being lost.
      told = false;
    }
    // News without an outcome is only progress, so the loop waits again.
    if (const ListExporter::News taken = exporter.Take(); taken.outcome) return *taken.outcome;
  }
}
void FakeControls::ShowProgressStrip(bool visible) {
  strip_visible = visible;
  log.push_back(visible ? "strip shown" : "strip hidden");
}
void FakeControls::DrawProgress(const std::wstring& text, double fraction) {
  // The fraction is logged in whole thousandths, cut off rather than rounded: 0.5 gives 500.
  log.push_back("strip " + Narrow(text) + " " + std::to_string(static_cast<int>(fraction * 1000)));
}
void FakeControls::SetWaitCursor(bool wait) {
  wait_cursor = wait;
  log.push_back(wait ? "cursor wait" : "cursor default");
}
void FakeControls::ProcessPendingEvents() {
  // The hook lets a test act in the middle of an operation, and this call itself adds nothing to
  // the log.
  if (on_pending_events) on_pending_events();
}
void FakeControls::ShowWarning(const std::wstring& text) {
  warnings.push_back(text);
  log.push_back("warning " + Narrow(text));
}
bool FakeControls::AskYesNo(const std::wstring& text) {
  questions.push_back(text);
  log.push_back("question " + Narrow(text));
  // Queued answers are used up in order, and yes is the default once none remain. With a single
  // false queued, the first question gets no and the second yes.
  if (answers.empty()) return true;
  const bool yes = answers.front();
  answers.pop_front();
  return yes;
}
void FakeControls::OpenHelp(const std::function<void()>& show_page) {
  ++help_opened;
  log.push_back("help drawn");
  // Runs synchronously between the two log lines, so whatever it logs lands between "help drawn"
  // and "help scrolling".
  show_page();
  log.push_back("help scrolling");
}
void FakeControls::StopHelp() {
  ++help_stopped;
  log.push_back("help stopped");
}

SystemError RecordingLauncher::OpenFolderInExplorer(const NativeString& folder) {
  // Only records the folder and returns a default SystemError; no Explorer window opens.
  opened.push_back(WindowPath(folder));
  return {};
}

}  // namespace veridune::ui::testing
