// The folder walk: every file of a folder and of all folders below it, depth first, with the
// file filter and the stop question.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "search/walk_limits.h"

namespace veridune {

// The search limit: which files found inside folders are examined, by their extension.
enum class SearchLimit { kExe, kDll, kExeAndDll, kAll };

// The state one search shares between the walk and whoever shows it.
struct SearchState {
  std::int64_t files_examined = 0;
  bool stop_requested = false;  // set by the Stop button (or Esc, or a close) while walking
  bool stop_confirmed = false;  // the user answered Yes to the stop question
  SearchLimit search_limit = SearchLimit::kExe;
  bool multi_extension = false;  // names with two or more "." pass whatever their extension
  WalkLimits limits{};           // none unless the command-line companion sets them
};

// A file the walk found: the path it is shown by, and the folder that listed it with its name
// there, so that it is opened by that one step (OpenPlainFileIn) rather than by its whole
// path, which may be longer than the system takes.
struct FoundFile {
  const NativeString& path;
  // Kept open as long as a copy of it lives: the command-line companion's workers open the
  // file after the walk has gone on.
  const std::shared_ptr<const OpenFolder>& folder;
  const NativeString& name;
  std::int64_t files_examined;   // the file has just been counted in it
  bool listing_says_plain_file;  // FolderListing::LastIsPlainFile
};

// What the walk asks of whoever runs it: the window, the command-line companion, a test.
class WalkHandler {
 public:
  virtual ~WalkHandler() = default;
  // A file passed the filter and has just been counted in state.files_examined.
  virtual void FileFound(const FoundFile& file) = 0;
  // After every listing entry: pending window events run here, and may set stop_requested.
  virtual void ProcessPendingEvents() {}
  // The stop question, asked when a stop was requested and not yet confirmed. True for Yes.
  virtual bool AskStop() { return true; }
  // A folder could not be listed, or its listing failed part way; the walk goes on.
  virtual void FolderFailed(const NativeString& /*folder*/, const SystemError& /*error*/) {}
  // A folder was not entered: it is already on the chain of folders being walked (a link
  // that leads back up).
  virtual void FolderSkippedAsCycle(const NativeString& /*folder*/) {}
};

// Walks folder: first its files that match pattern (in listing order, each one that passes
// the filter counted and examined), then every folder below it in listing order, each walked
// completely before the next. Stops as soon as stop_confirmed is set. folder is opened by its
// path (FileSystem::OpenFolderByPath); every folder below it is entered by its name from the
// folder above, held open.
void SearchFolder(FileSystem& file_system, SearchState& state, WalkHandler& handler,
                  const NativeString& folder, const NativeString& pattern);

// Whether a file found inside a folder is to be examined under the state's search limit.
bool PassesFilter(const SearchState& state, const NativeString& path);

}  // namespace veridune
