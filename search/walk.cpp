#include "search/walk.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/plain_text.h"
#include "search/folder_reading.h"
#include "search/native_path.h"

namespace veridune {
namespace {

// Folders kept open only so that their identity can still be asked (see FolderWalk): enough for
// every level of a path the system can still follow by its text, where asking is dear (under
// Wine, within the longest Linux path: 2,048 levels at most), few enough that a deeper chain
// holds a bounded number of handles.
constexpr std::size_t kMostHeldForIdentity = 4096;
// The levels below the top whose next folders are read ahead: enough for a tree's usual
// depth, few enough that a step costs the same at any depth.
constexpr std::size_t kLevelsLookedAhead = 8;
// The files a folder has to tell before the walk enters the next folder, for that one to be
// read ahead: fewer take less time than a worker takes to begin, and the walk would wait for
// it (a chain of 800 folders with a file in every fourth: 21.6 ms with -j 15 reading the
// next one ahead after any file, 16.5 ms with this bound, 17.3 ms before any reading ahead).
constexpr std::ptrdiff_t kFilesToTellForTheNext = 16;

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
             const NativeString& pattern, std::int64_t& files_examined, ListingRunner* runner)
      : file_system_(file_system),
        options_(options),
        handler_(handler),
        pattern_(pattern),
        files_examined_(files_examined),
        runner_(runner) {}

  ~FolderWalk() {
    // Readings still ahead once the walk is over are read by no one.
    for (Level& level : levels_) {
      for (const std::shared_ptr<ReadingAhead>& ahead : level.ahead) {
        if (ahead) ahead->Claim();
      }
    }
  }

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
    FolderReading reading(std::move(folder), pattern_);
    Enter(reading, top);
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
      std::shared_ptr<ReadingAhead> ahead = TakeAhead(level, name);
      // A chain of single folders so holds one folder open, not one a level.
      if (level.next == level.queue.size()) LetGo(level);
      FolderReading& below = ahead->reading;
      below.Advance(0);  // opened, if it was not ahead
      // A file queued by the listing of subfolders has nothing to list; that is no failure.
      // A folder that vanished is not a file: it is reported.
      if (below.not_opened().kind == ErrorKind::kNotFolder) continue;
      if (below.not_opened().failed()) {
        Obey(handler_.FolderFailed(path_, below.not_opened()));
        continue;
      }
      Enter(below, path_);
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
    // The readings of queue[next] and on, run ahead by the runner (none for an entry the walk
    // reads itself).
    std::deque<std::shared_ptr<ReadingAhead>> ahead;
  };

  // How many entries the walk reads of a folder before it tells its handler of them: one by
  // one on its own, as many as a reading ahead takes with a runner.
  std::size_t Chunk() const { return runner_ != nullptr ? Search::kMostEntriesAhead : 1; }

  // The reading of name, the entry of level just taken: the one run ahead, claimed by this
  // thread if no other began it or else waited for, or a new one.
  std::shared_ptr<ReadingAhead> TakeAhead(Level& level, const NativeString& name) {
    std::shared_ptr<ReadingAhead> ahead;
    if (!level.ahead.empty()) {
      ahead = std::move(level.ahead.front());
      level.ahead.pop_front();
    }
    if (!ahead) return std::make_shared<ReadingAhead>(level.folder, name, pattern_);
    --ahead_;
    if (!ahead->Claim()) ahead->WaitFinished();
    return ahead;
  }

  // Has the runner read the folders the walk enters next: the top level's next ones first,
  // but for the very next (top_next_too false), which the walk would only wait for, having
  // nothing else to do before it (a chain of folders would wait at every level).
  void ReadAhead(bool top_next_too) {
    if (runner_ == nullptr) return;
    if (!top_next_too && !levels_.empty()) {
      Level& top = levels_.back();
      if (top.ahead.empty() && top.next < top.queue.size()) top.ahead.push_back(nullptr);
    }
    // Only the levels nearest the top: a deep chain of single folders has nothing ahead.
    std::size_t looked = 0;
    for (auto level = levels_.rbegin(); level != levels_.rend() && looked < kLevelsLookedAhead &&
                                        ahead_ < Search::kMostFoldersAhead;
         ++level, ++looked) {
      while (ahead_ < Search::kMostFoldersAhead && level->folder &&
             level->next + level->ahead.size() < level->queue.size()) {
        auto ahead = std::make_shared<ReadingAhead>(
            level->folder, level->queue[level->next + level->ahead.size()], pattern_);
        const bool taken = runner_->RunSoon([ahead] {
          if (!ahead->Claim()) return;
          ahead->reading.Advance(Search::kMostEntriesAhead);
          ahead->Finished();
        });
        // Every thread has work of its own: the walk is not what holds the scan back.
        if (!taken) return;
        level->ahead.push_back(std::move(ahead));
        ++ahead_;
      }
    }
  }

  // The start of one folder's walk: the checks of its identity, then its files, then the
  // listing of what lies below it. A folder left with entries to search becomes the top level.
  // path_ is the folder with its separator; shown is the folder as the handler is told of it.
  void Enter(FolderReading& reading, const NativeString& shown) {
    Level level;
    level.inside_length = path_.size();
    level.folder = reading.folder();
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
    if (runner_ != nullptr) reading.Advance(Chunk());
    if (reading.done() && !reading.failed()) {
      // The whole folder is read: the folders below it are read ahead while its files are told.
      for (const ReadingEvent& event : reading.events()) {
        if (event.kind == ReadingEvent::Kind::kBelow && GoesBelow(event)) {
          level.queue.push_back(event.name);
        }
      }
      if (!level.queue.empty()) Push(std::move(level));
      // Files enough to tell first give a reading of the next folder the time it takes.
      ReadAhead(std::count_if(reading.events().begin(), reading.events().end(),
                              [](const ReadingEvent& event) {
                                return event.kind == ReadingEvent::Kind::kFile;
                              }) >= kFilesToTellForTheNext);
      ListInside(reading, shown, nullptr);
      return;
    }
    if (ListInside(reading, shown, &level.queue)) Push(std::move(level));
    ReadAhead(false);
  }

  void Push(Level level) {
    chain_.emplace(level.index, levels_.size());
    levels_.push_back(std::move(level));
  }

  // Whether an entry of the listing of everything is walked into.
  bool GoesBelow(const ReadingEvent& event) const {
    // A plain file would only be tried as a folder and passed over, at a lookup a file.
    return event.name != VERIDUNE_NATIVE(".") && event.name != VERIDUNE_NATIVE("..") &&
           !event.plain_file && !IsExcludedName(options_.limits, event.name);
  }

  void Leave() {
    Level& level = levels_.back();
    if (level.held) --held_;
    for (const std::shared_ptr<ReadingAhead>& ahead : level.ahead) {
      if (!ahead) continue;
      ahead->Claim();
      --ahead_;
    }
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

  // Files first, then the names of the entries below in listing order (into queue, unless
  // they were taken already), as the reading gives them (read on here as far as it was not
  // ahead). False when the walk of this folder ends here: a stop, or an error (which ends this
  // folder only).
  bool ListInside(FolderReading& reading, const NativeString& shown,
                  std::vector<NativeString>* queue) {
    const std::shared_ptr<const OpenFolder> files_folder = reading.folder();
    while (true) {
      for (ReadingEvent& event : reading.TakeEvents()) {
        if (event.kind == ReadingEvent::Kind::kFailed) {
          Obey(handler_.FolderFailed(shown, event.error));
          return false;
        }
        if (event.kind == ReadingEvent::Kind::kFile) {
          const NativeString path = JoinPath(shown, event.name);
          if (PassesFilter(options_, path) && !IsExcludedName(options_.limits, event.name)) {
            ++files_examined_;
            if (Obey(handler_.FileFound(
                    {path, files_folder, event.name, files_examined_, event.plain_file}))) {
              return false;
            }
          }
        } else if (queue != nullptr && GoesBelow(event)) {
          queue->push_back(std::move(event.name));
        }
        if (Obey(handler_.AfterEntry())) return false;
      }
      if (reading.done()) return queue != nullptr && !queue->empty();
      reading.Advance(Chunk());
    }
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
  std::size_t held_ = 0;  // levels whose folder is open for its identity
  ListingRunner* runner_;
  std::size_t ahead_ = 0;                     // readings run ahead, over every level
  std::optional<std::uint64_t> root_volume_;  // the volume of the first folder identified
};

}  // namespace

WalkState Search::Walk(const NativeString& folder, const NativeString& pattern) {
  return FolderWalk(file_system_, options_, handler_, pattern, files_examined_, runner_)
      .Run(folder);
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
