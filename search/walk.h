// The folder walk: every file of a folder and of all folders below it, depth first, with the
// file filter; its handler's answers say whether it goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/file_system.h"
#include "platform/open_folder.h"
#include "search/walk_limits.h"

namespace veridune {

// The search limit: which files found inside folders are examined, by their extension.
enum class SearchLimit { kExe, kDll, kExeAndDll, kAll };

// What one search looks for: fixed before it begins, the same for every folder it walks.
struct SearchOptions {
  SearchLimit search_limit = SearchLimit::kExe;
  bool multi_extension = false;  // names with two or more "." pass whatever their extension
  bool decode = false;           // a file holding a program stored encoded is listed too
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

// The handler's answer to everything the walk tells it: the handler decides whether the walk
// goes on, the walk obeys at once, and nothing else stops it.
enum class WalkState { kContinue, kStop };

// What the walk asks of whoever runs it: the window, the command-line companion, a test.
class WalkHandler {
 public:
  virtual ~WalkHandler() = default;
  // A file passed the filter and has just been counted in FoundFile::files_examined.
  virtual WalkState FileFound(const FoundFile& file) = 0;
  // After every listing entry, its file (if it was one) handled: the window runs its pending
  // events here and, when Stop was pressed, asks whether to stop.
  virtual WalkState AfterEntry() { return WalkState::kContinue; }
  // A folder could not be listed, or its listing failed part way.
  virtual WalkState FolderFailed(const NativeString& /*folder*/, const SystemError& /*error*/) {
    return WalkState::kContinue;
  }
  // A folder was not entered: it is already on the chain of folders being walked (a link
  // that leads back up).
  virtual WalkState FolderSkippedAsCycle(const NativeString& /*folder*/) {
    return WalkState::kContinue;
  }
};

// Runs folders' readings ahead of the walk on other threads (the command-line companion's
// workers); the walk still tells its handler everything in walk order, as it does without.
class ListingRunner {
 public:
  virtual ~ListingRunner() = default;
  // Runs task soon on another thread; false when none is free to, and task is never run. The
  // walk reads a folder no thread has begun itself when it gets there.
  virtual bool RunSoon(std::function<void()> task) = 0;
};

// One search: its options, its handler and the count of the files it examined, over every
// folder it walks and every file examined by its name. A search begins by being made; the
// next search is a new one.
class Search {
 public:
  Search(FileSystem& file_system, const SearchOptions& options, WalkHandler& handler)
      : file_system_(file_system), options_(options), handler_(handler) {}

  // Walks folder: first its files that match pattern (in listing order, each one that passes
  // the filter counted and handed to the handler), then every folder below it in listing
  // order, each walked completely before the next. folder is opened by its path
  // (FileSystem::OpenFolderByPath); every folder below it is entered by its name from the
  // folder above, held open. kStop when the handler answered so, which ended the walk there.
  WalkState Walk(const NativeString& folder, const NativeString& pattern);

  // From now on the walk has runner read the folders it will enter next, at most
  // kMostFoldersAhead at a time and kMostEntriesAhead entries of each.
  void ReadAheadWith(ListingRunner* runner) { runner_ = runner; }
  static constexpr std::size_t kMostFoldersAhead = 32;
  static constexpr std::size_t kMostEntriesAhead = 1024;

  // A file examined by its name rather than found by a walk: counted as the walk counts the
  // files it finds. The count that includes it.
  std::int64_t CountNamedFile() { return ++files_examined_; }

  const SearchOptions& options() const { return options_; }
  std::int64_t files_examined() const { return files_examined_; }

 private:
  FileSystem& file_system_;
  const SearchOptions options_;
  WalkHandler& handler_;
  ListingRunner* runner_ = nullptr;
  std::int64_t files_examined_ = 0;
};

// Whether a file found inside a folder is to be examined under the options' search limit.
bool PassesFilter(const SearchOptions& options, const NativeString& path);

}  // namespace veridune
