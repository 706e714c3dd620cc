#include "search/walk.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/plain_text.h"
#include "search/native_path.h"

namespace veridune {
namespace {

// Folders kept open only so that their identity can still be asked (see FolderWalk): enough for
// every level of a path the system can still follow by its text, where asking is dear (under
// Wine, within the longest Linux path: 2,048 levels at most), few enough that a deeper chain
// holds a bounded number of handles.
constexpr std::size_t kMostHeldForIdentity = 4096;

// Depth first with a stack of its own rather than the caller's: a tree can be thousands of
// levels deep (long paths, folders made through handles, a hostile archive or share). Every
// step below the starting folder is taken by name from a folder held open, never by the whole
// path again, so a level costs the system the same at any depth and no path length stops the
// walk. The path of the current folder is kept once, for what the handler is told, and each
// level holds only the names it has queued.
//
// A link that leads back to a folder being walked would make the walk endless: such a folder
// is not entered. Folders are told apart by their identity (volume and index), which on
// Windows costs a question to the system (under Wine one that goes over the whole path), so
// the chain of folders being walked is keyed by the index each open folder has at hand, and
// identities are asked only when a folder's index is already on the chain: folders with
// different indexes are different folders, and two with the same index are the same folder
// only when their identities say so (they may lie on different volumes). Until its identity is
// known, a level keeps its folder open so that it can still be asked (at most
// kMostHeldForIdentity of them; beyond, a level's identity is asked before it lets go).
class FolderWalk {
 public:
  FolderWalk(FileSystem& file_system, const SearchOptions& options, WalkHandler& handler,
             const NativeString& pattern, std::int64_t& files_examined)
      : file_system_(file_system),
        options_(options),
        handler_(handler),
        pattern_(pattern),
        files_examined_(files_examined) {}

  WalkState Run(const NativeString& top) {
    path_ = WithSeparator(top);
    std::shared_ptr<OpenFolder> folder;
    if (const SystemError error = file_system_.OpenFolderByPath(path_, &folder); error.failed()) {
      // A file given as the folder has nothing to list; that is no failure.
      if (error.kind != ErrorKind::kNotFound ||
          !file_system_.Exists(WithoutTrailingSeparator(top))) {
        Obey(handler_.FolderFailed(top, error));
      }
      return Answer();
    }
    Enter(std::move(folder), top);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      // Once the handler said stop, every level returns before its next queued entry.
      if (stopped_ || level.next == level.queue.size()) {
        Leave();
        continue;
      }
      path_.resize(level.inside_length);
      const NativeString& name = level.queue[level.next++];
      path_ += name;
      AddSeparator(path_);
      std::shared_ptr<OpenFolder> below;
      const SystemError not_opened = level.folder->OpenSubfolder(name, &below);
      // A chain of single folders so holds one folder open, not one a level.
      if (level.next == level.queue.size()) LetGo(level);
      // A file queued by the listing of subfolders has nothing to list; that is no failure.
      // A folder that vanished is not a file: it is reported.
      if (not_opened.kind == ErrorKind::kNotFolder) continue;
      if (not_opened.failed()) {
        Obey(handler_.FolderFailed(path_, not_opened));
        continue;
      }
      Enter(std::move(below), path_);
    }
    return Answer();
  }

 private:
  // A folder whose listings are done and whose queued entries are searched one by one.
  struct Level {
    std::size_t inside_length = 0;  // path_ up to and with the separator after this folder
    // Open for its queued entries, and after them while its identity is still to be asked.
    std::shared_ptr<OpenFolder> folder;
    std::vector<NativeString> queue;  // names below it, in listing order
    std::size_t next = 0;
    std::uint64_t index = 0;      // OpenFolder::index
    std::optional<FolderId> id;   // once known
    bool unidentifiable = false;  // asked, and the system could not tell
    bool held = false;            // open only for its identity
  };

  // The start of one folder's walk: the checks of its identity, then its files, then the
  // listing of what lies below it. A folder left with entries to search becomes the top level.
  // path_ is the folder with its separator; shown is the folder as the handler is told of it.
  void Enter(std::shared_ptr<OpenFolder> folder, const NativeString& shown) {
    Level level;
    level.inside_length = path_.size();
    level.folder = std::move(folder);
    level.index = level.folder->index();
    level.id = level.folder->KnownIdentity();
    if (options_.limits.one_file_system) {
      if (const FolderId* id = Identity(level)) {
        if (!root_volume_) root_volume_ = id->volume;
        if (!StaysOnVolume(options_.limits, *root_volume_, *id)) return;
      }
    }
    if (OnChain(level)) {
      Obey(handler_.FolderSkippedAsCycle(shown));
      return;
    }
    if (ListInside(level.folder, shown, &level.queue)) {
      chain_.emplace(level.index, levels_.size());
      levels_.push_back(std::move(level));
    }
  }

  void Leave() {
    Level& level = levels_.back();
    if (level.held) --held_;
    const auto [first, last] = chain_.equal_range(level.index);
    for (auto at = first; at != last; ++at) {
      if (at->second == levels_.size() - 1) {
        chain_.erase(at);
        break;
      }
    }
    levels_.pop_back();
  }

  // Whether the folder of level is one of the folders being walked.
  bool OnChain(Level& level) {
    const auto [first, last] = chain_.equal_range(level.index);
    for (auto at = first; at != last; ++at) {
      const FolderId* walked = Identity(levels_[at->second]);
      const FolderId* entered = Identity(level);
      if (walked != nullptr && entered != nullptr && walked->volume == entered->volume &&
          walked->index == entered->index) {
        return true;
      }
    }
    return false;
  }

  // The identity of level's folder, asked once; null when the system cannot tell (such a
  // folder is never taken for another).
  const FolderId* Identity(Level& level) {
    if (!level.id && !level.unidentifiable) {
      FolderId id;
      if (level.folder->Identify(&id).ok()) {
        level.id = id;
      } else {
        level.unidentifiable = true;
      }
    }
    return level.id ? &*level.id : nullptr;
  }

  // The last queued entry of level is entered: its folder is no longer needed for a step, only
  // perhaps for its identity.
  void LetGo(Level& level) {
    if (!level.id && !level.unidentifiable) {
      if (held_ < kMostHeldForIdentity) {
        level.held = true;
        ++held_;
        return;
      }
      Identity(level);
    }
    level.folder.reset();
  }

  // Files first, then the names of the entries below in listing order. False when the walk
  // of this folder ends here: a stop, or an error (which ends this folder only).
  bool ListInside(const std::shared_ptr<OpenFolder>& open, const NativeString& shown,
                  std::vector<NativeString>* queue) {
    OpenFolder& folder = *open;
    const std::shared_ptr<const OpenFolder> files_folder = open;
    std::unique_ptr<FolderListing> listing;
    if (!Open(folder, shown, pattern_, ListingKind::kFilesOnly, &listing)) return false;
    NativeString name;
    bool have = listing->Next(&name);
    while (have) {
      const NativeString path = JoinPath(shown, name);
      if (PassesFilter(options_, path) && !IsExcludedName(options_.limits, name)) {
        ++files_examined_;
        if (Obey(handler_.FileFound(
                {path, files_folder, name, files_examined_, listing->LastIsPlainFile()}))) {
          return false;
        }
      }
      if (NextEntry(*listing, &name, &have)) return false;
    }
    if (Failed(shown, *listing)) return false;

    // unbounded: a folder may hold any number of entries
    if (!Open(folder, shown, VERIDUNE_NATIVE("*.*"), ListingKind::kEverything, &listing)) {
      return false;
    }
    have = listing->Next(&name);
    while (have) {
      // A plain file would only be tried as a folder and passed over, at a lookup a file.
      if (name != VERIDUNE_NATIVE(".") && name != VERIDUNE_NATIVE("..") &&
          !listing->LastIsPlainFile() && !IsExcludedName(options_.limits, name)) {
        queue->push_back(name);
      }
      if (NextEntry(*listing, &name, &have)) return false;
    }
    return !Failed(shown, *listing) && !queue->empty();
  }

  // The step that closes the handling of every listing entry: the next name, then the
  // handler's word. True when the handler stopped the walk.
  bool NextEntry(FolderListing& listing, NativeString* name, bool* have) {
    *have = listing.Next(name);
    return Obey(handler_.AfterEntry());
  }

  bool Open(OpenFolder& folder, const NativeString& shown, const NativeString& pattern,
            ListingKind kind, std::unique_ptr<FolderListing>* listing) {
    const SystemError error = folder.List(pattern, kind, listing);
    if (error.failed()) Obey(handler_.FolderFailed(shown, error));
    return error.ok();
  }

  bool Failed(const NativeString& folder, const FolderListing& listing) {
    const SystemError error = listing.error();
    if (error.failed()) Obey(handler_.FolderFailed(folder, error));
    return error.failed();
  }

  // Takes the handler's answer; true once it has said stop, which holds for the rest of the
  // walk.
  bool Obey(WalkState answer) {
    if (answer == WalkState::kStop) stopped_ = true;
    return stopped_;
  }
  WalkState Answer() const { return stopped_ ? WalkState::kStop : WalkState::kContinue; }

  FileSystem& file_system_;
  const SearchOptions& options_;
  WalkHandler& handler_;
  const NativeString pattern_;
  std::int64_t& files_examined_;  // the search's count
  bool stopped_ = false;          // the handler answered kStop
  NativeString path_;             // the folder being entered, or whose queue is gone through
  std::vector<Level> levels_;
  // The folders being walked (the levels), by index: where each one's level is.
  std::multimap<std::uint64_t, std::size_t> chain_;
  std::size_t held_ = 0;                      // levels whose folder is open for its identity
  std::optional<std::uint64_t> root_volume_;  // the volume of the first folder identified
};

}  // namespace

WalkState Search::Walk(const NativeString& folder, const NativeString& pattern) {
  return FolderWalk(file_system_, options_, handler_, pattern, files_examined_).Run(folder);
}

bool PassesFilter(const SearchOptions& options, const NativeString& path) {
  if (options.search_limit == SearchLimit::kAll) return true;
  const NativeString name = FilterNameOf(path);
  const std::size_t dot = name.rfind('.');
  const NativeString extension = dot == NativeString::npos ? NativeString() : name.substr(dot + 1);
  if (options.multi_extension && std::count(name.begin(), name.end(), '.') >= 2) return true;
  const bool exe = EqualsIgnoringAsciiCase(extension, "EXE");
  const bool dll = EqualsIgnoringAsciiCase(extension, "DLL");
  switch (options.search_limit) {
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
