// Records what a walk asks of whoever runs it, with paths relative to the walked folder and
// "/" between their parts, and answers it: go on, or stop from a chosen call on.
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
  int entries = 0;           // AfterEntry calls
  int stopped_at_entry = 0;  // the AfterEntry call answered kStop first, or 0
  int calls_after_stop = 0;  // calls of any kind after the first kStop answer

  std::function<void(const std::string& path)> on_examine;  // the "scan" of a file
  std::function<void(int call)> on_entry;                   // AfterEntry, counted from 1
  // Every call is answered kStop once stop is set (by the hooks above, or before the walk),
  // or from the first call of this kind on: 'x' FileFound, 'e' AfterEntry, 'F' FolderFailed,
  // 'c' FolderSkippedAsCycle.
  bool stop = false;
  char stop_at_first = 0;

  WalkState FileFound(const FoundFile& file) override;
  WalkState AfterEntry() override;
  WalkState FolderFailed(const NativeString& folder, const SystemError& error) override;
  WalkState FolderSkippedAsCycle(const NativeString& folder) override;

 private:
  std::string Relative(const NativeString& path) const;
  WalkState Answer(char kind);
  bool answered_stop_ = false;
  NativeString root_;
};

}  // namespace veridune::testing
