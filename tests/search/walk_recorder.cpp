/*
 * Turns each call a walk makes into entries in public lists and counters that a test reads
 * afterwards. A call records its data first, then runs its hook if it has one, and last takes its
 * answer from Answer, so a hook can set stop and have that very call answered kStop.
 */
#include "tests/search/walk_recorder.h"

#include <algorithm>

#include "search/native_path.h"

namespace veridune::testing {

WalkRecorder::WalkRecorder(NativeString root) : root_(WithSeparator(root)) {}

std::string WalkRecorder::Relative(const NativeString& path) const {
  // A path outside the root is kept whole.
  NativeString relative = path.rfind(root_, 0) == 0 ? path.substr(root_.size()) : path;
#ifdef _WIN32
  std::replace(relative.begin(), relative.end(), L'\\', L'/');
#endif
  return ToUtf8(relative);
}

WalkState WalkRecorder::Answer(char kind) {
  // Counted before this call can set the flag, so the first call answered kStop is not counted
  // itself.
  if (answered_stop_) ++calls_after_stop;
  if (kind == stop_at_first) stop = true;
  if (stop) answered_stop_ = true;
  return stop ? WalkState::kStop : WalkState::kContinue;
}

WalkState WalkRecorder::FileFound(const FoundFile& file) {
  examined.push_back(Relative(file.path));
  counts.push_back(file.files_examined);
  if (on_examine) on_examine(examined.back());
  return Answer('x');
}

WalkState WalkRecorder::AfterEntry() {
  ++entries;
  if (on_entry) on_entry(entries);
  const WalkState answer = Answer('e');
  if (answer == WalkState::kStop && stopped_at_entry == 0) stopped_at_entry = entries;
  return answer;
}

WalkState WalkRecorder::FolderFailed(const NativeString& folder, const SystemError& error) {
  failures.push_back(Relative(folder));
  failure_kinds.push_back(error.kind);
  return Answer('F');
}

WalkState WalkRecorder::FolderSkippedAsCycle(const NativeString& folder) {
  cycles.push_back(Relative(folder));
  return Answer('c');
}

}  // namespace veridune::testing
