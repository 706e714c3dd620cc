/*
 * Turns each callback of a walk into entries of the recorder's public lists and counters, then
 * runs the test's hook, if one is set, so that the hook can change the walk's state while it runs.
 */
#include "tests/search/walk_recorder.h"

#include <algorithm>

#include "search/native_path.h"

namespace veridune::testing {

WalkRecorder::WalkRecorder(NativeString root) : root_(WithSeparator(root)) {}

// Cuts the root only where it stands at the very front; any other path comes back whole.
std::string WalkRecorder::Relative(const NativeString& path) const {
  NativeString relative = path.rfind(root_, 0) == 0 ? path.substr(root_.size()) : path;
#ifdef _WIN32
  std::replace(relative.begin(), relative.end(), L'\\', L'/');
#endif
  return ToUtf8(relative);
}

void WalkRecorder::FileFound(const FoundFile& file) {
  // Recorded before the hook runs, which is handed the entry just added.
  examined.push_back(Relative(file.path));
  counts.push_back(file.files_examined);
  if (on_examine) on_examine(examined.back());
}

void WalkRecorder::ProcessPendingEvents() {
  ++events_processed;
  ++events_after_last_question;
  if (on_events) on_events(events_processed);
}

bool WalkRecorder::AskStop() {
  // The index is the number of earlier questions: with answers {false, false} the third question
  // gets Yes, and with no answers the first does.
  const bool yes = static_cast<std::size_t>(questions) >= answers.size() || answers[questions];
  ++questions;
  question_at_events.push_back(events_processed);
  events_after_last_question = 0;
  return yes;
}

void WalkRecorder::FolderFailed(const NativeString& folder, const SystemError& error) {
  failures.push_back(Relative(folder));
  failure_kinds.push_back(error.kind);
}

void WalkRecorder::FolderSkippedAsCycle(const NativeString& folder) {
  cycles.push_back(Relative(folder));
}

}  // namespace veridune::testing
