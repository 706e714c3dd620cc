#include "search/walk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/plain_text.h"
#include "search/native_path.h"

namespace veridune {
namespace {

// Depth first with a stack of its own rather than the caller's: a tree can be thousands of
// levels deep (long paths, folders made through handles, a hostile archive or share). The
// path of the current folder is kept once and each level holds only the names it has queued,
// so memory grows with the depth, not with the depth times the path.
class Walk {
 public:
  Walk(FileSystem& file_system, SearchState& state, WalkHandler& handler,
       const NativeString& pattern)
      : file_system_(file_system), state_(state), handler_(handler), pattern_(pattern) {}

  void Run(const NativeString& top) {
    path_ = WithSeparator(top);
    Enter(top);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      // After a confirmed stop every level returns before its next queued entry.
      if (state_.stop_confirmed || level.next == level.queue.size()) {
        Leave();
        continue;
      }
      path_.resize(level.inside_length);
      path_ += level.queue[level.next++];
      AddSeparator(path_);
      Enter(path_);
    }
  }

 private:
  // A folder whose listings are done and whose queued entries are searched one by one.
  struct Level {
    std::size_t inside_length;        // path_ up to and with the separator after this folder
    std::vector<NativeString> queue;  // names below it, in listing order
    std::size_t next = 0;
    bool on_chain = false;
    FolderId id;
  };

  // The start of one folder's walk: its identity, then its files, then the listing of what
  // lies below it. A folder left with entries to search becomes the top level. path_ is the
  // folder with its separator.
  void Enter(const NativeString& folder) {
    FolderId id;
    const SystemError not_identified = file_system_.IdentifyFolder(path_, &id);
    const bool identified = not_identified.ok();
    // A file queued by the listing of subfolders has nothing to list; that is no failure.
    // A folder that vanished is not a file: its listing below fails and is reported.
    if (not_identified.kind == ErrorKind::kNotFound &&
        file_system_.Exists(WithoutTrailingSeparator(folder))) {
      return;
    }
    if (identified) {
      if (!root_volume_) root_volume_ = id.volume;
      if (!StaysOnVolume(state_.limits, *root_volume_, id)) return;
      // A link that leads back to a folder being walked would make the walk endless.
      if (chain_.count(Key(id)) != 0) {
        handler_.FolderSkippedAsCycle(folder);
        return;
      }
      chain_.insert(Key(id));
    }
    Level level{path_.size(), {}, 0, identified, id};
    if (ListInside(folder, &level.queue)) {
      levels_.push_back(std::move(level));
    } else if (identified) {
      chain_.erase(Key(id));
    }
  }

  void Leave() {
    if (levels_.back().on_chain) chain_.erase(Key(levels_.back().id));
    levels_.pop_back();
  }

  // Files first, then the names of the entries below in listing order. False when the walk
  // of this folder ends here: a stop, or an error (which ends this folder only).
  bool ListInside(const NativeString& folder, std::vector<NativeString>* queue) {
    std::unique_ptr<FolderListing> listing;
    if (!Open(folder, pattern_, ListingKind::kFilesOnly, &listing)) return false;
    NativeString name;
    bool have = listing->Next(&name);
    while (have) {
      const NativeString path = JoinPath(folder, name);
      if (PassesFilter(state_, path) && !IsExcludedName(state_.limits, name)) {
        ++state_.files_examined;
        handler_.FileFound(path, state_.files_examined, listing->LastIsPlainFile());
      }
      have = NextEntry(*listing, &name);
      if (state_.stop_confirmed) return false;
    }
    if (Failed(folder, *listing)) return false;

    // unbounded: a folder may hold any number of entries
    if (!Open(folder, VERIDUNE_NATIVE("*.*"), ListingKind::kEverything, &listing)) return false;
    have = listing->Next(&name);
    while (have) {
      // A plain file would only be tried as a folder and passed over, at two lookups a file.
      if (name != VERIDUNE_NATIVE(".") && name != VERIDUNE_NATIVE("..") &&
          !listing->LastIsPlainFile() && !IsExcludedName(state_.limits, name)) {
        queue->push_back(name);
      }
      have = NextEntry(*listing, &name);
      if (state_.stop_confirmed) return false;
    }
    return !Failed(folder, *listing) && !queue->empty();
  }

  // The step that closes the handling of every listing entry: the next name, then pending
  // events, then the stop question when a stop was requested and not yet confirmed.
  bool NextEntry(FolderListing& listing, NativeString* name) {
    const bool have = listing.Next(name);
    handler_.ProcessPendingEvents();
    if (state_.stop_requested && !state_.stop_confirmed) {
      if (handler_.AskStop()) {
        state_.stop_confirmed = true;
      } else {
        state_.stop_requested = false;
      }
    }
    return have;
  }

  bool Open(const NativeString& folder, const NativeString& pattern, ListingKind kind,
            std::unique_ptr<FolderListing>* listing) {
    const SystemError error = file_system_.ListFolder(folder, pattern, kind, listing);
    if (error.failed()) handler_.FolderFailed(folder, error);
    return error.ok();
  }

  bool Failed(const NativeString& folder, const FolderListing& listing) {
    const SystemError error = listing.error();
    if (error.failed()) handler_.FolderFailed(folder, error);
    return error.failed();
  }

  static std::pair<std::uint64_t, std::uint64_t> Key(const FolderId& id) {
    return {id.volume, id.index};
  }

  FileSystem& file_system_;
  SearchState& state_;
  WalkHandler& handler_;
  const NativeString pattern_;
  NativeString path_;  // the folder being entered, or whose queue is gone through
  std::vector<Level> levels_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> chain_;  // the folders being walked
  std::optional<std::uint64_t> root_volume_;  // the volume of the first folder identified
};

}  // namespace

void SearchFolder(FileSystem& file_system, SearchState& state, WalkHandler& handler,
                  const NativeString& folder, const NativeString& pattern) {
  Walk(file_system, state, handler, pattern).Run(folder);
}

bool PassesFilter(const SearchState& state, const NativeString& path) {
  if (state.search_limit == SearchLimit::kAll) return true;
  const NativeString name = FilterNameOf(path);
  const std::size_t dot = name.rfind('.');
  const NativeString extension = dot == NativeString::npos ? NativeString() : name.substr(dot + 1);
  if (state.multi_extension && std::count(name.begin(), name.end(), '.') >= 2) return true;
  const bool exe = EqualsIgnoringAsciiCase(extension, "EXE");
  const bool dll = EqualsIgnoringAsciiCase(extension, "DLL");
  switch (state.search_limit) {
    case SearchLimit::kExe:
      return exe;
    case SearchLimit::kDll:
      return dll;
    case SearchLimit::kExeAndDll:
      return exe || dll;
    case SearchLimit::kAll:
      return true;
  }
  return false;
}

}  // namespace veridune
