// Records what a walk asks of whoever runs it, with paths relative to the walked folder and
// "/" between their parts, and plays the user's part: a stop request at a chosen moment and
// scripted answers to the stop question.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/walk.h"

namespace veridune::testing {

class WalkRecorder : public WalkHandler {
 public:
  explicit WalkRecorder(NativeString root);

  std::vector<std::string> examined;
  std::vector<std::int64_t> counts;  // files_examined as handed over with each file
  std::vector<std::string> failures;
  std::vector<ErrorKind> failure_kinds;
  std::vector<std::string> cycles;
  int events_processed = 0;
  int questions = 0;
  std::vector<int> question_at_events;  // which event processing each question followed
  int events_after_last_question = 0;

  std::function<void(const std::string& path)> on_examine;  // the "scan" of a file
  std::function<void(int call)> on_events;                  // pending events, counted from 1
  std::vector<bool> answers;  // to the stop questions in turn; Yes once they run out

  void FileFound(const FoundFile& file) override;
  void ProcessPendingEvents() override;
  bool AskStop() override;
  void FolderFailed(const NativeString& folder, const SystemError& error) override;
  void FolderSkippedAsCycle(const NativeString& folder) override;

 private:
  std::string Relative(const NativeString& path) const;
  NativeString root_;
};

}  // namespace veridune::testing
