// The cost of depth: walks one tree twice in the walk's order (a folder's files, then the folders
// below it) and opens every file found, once by whole paths, as the walk went before it held
// folders open, and once by steps from folders held open (platform/open_folder.h), and prints
// the time of each, with the time at which every further 1,000 levels were reached.
//
// usage: deep_walk [--paths-only | --steps-only] FOLDER
// bench/deep_walk.sh makes a tree 10,000 levels deep and runs it natively and under Wine.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/open_folder.h"
#include "search/native_path.h"
#include "search/walk.h"
#include "tests/support/file_system_double.h"

namespace veridune {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Tally {
  long files = 0;
  long opened = 0;
  long failures = 0;
  std::size_t deepest = 0;
};

bool ReadStart(ReadableFile& file) {
  std::uint8_t start[2];
  std::size_t got = 0;
  return file.ReadAt(0, start, sizeof start, &got).ok() && got == sizeof start;
}

// Prints the time when the walk first reaches each further 1,000 levels.
class DepthClock {
 public:
  explicit DepthClock(const char* label) : label_(label), start_(Clock::now()) {}
  void Reached(std::size_t depth) {
    if (depth <= deepest_) return;
    deepest_ = depth;
    if (depth % 1000 == 0) {
      std::printf("  %s: level %zu at %.2f s\n", label_, depth, Seconds(start_));
      std::fflush(stdout);
    }
  }
  std::size_t deepest() const { return deepest_; }
  double seconds() const { return Seconds(start_); }

 private:
  const char* label_;
  Clock::time_point start_;
  std::size_t deepest_ = 0;
};

std::size_t Separators(const NativeString& path) {
  const NativeChar separator = WithSeparator(VERIDUNE_NATIVE("x")).back();
  std::size_t count = 0;
  for (const NativeChar c : path) count += c == separator;
  return count;
}

// The real file system, with the depth of every folder listed told to a clock.
class ListingClock final : public testing::FileSystemWrapper {
 public:
  ListingClock(const NativeString& top, DepthClock& clock)
      : FileSystemWrapper(RealFileSystem()),
        top_separators_(Separators(WithSeparator(top))),
        clock_(clock) {}

  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    clock_.Reached(Separators(WithSeparator(folder)) - top_separators_);
    return FileSystemWrapper::ListFolder(folder, pattern, kind, listing);
  }

 private:
  std::size_t top_separators_;
  DepthClock& clock_;
};

// The walk by whole paths: search/walk.cpp over a wrapper of the real file system, whose folders
// take every step by path (tests/support/path_folder.h), each file opened by its path.
class PathWalk : public WalkHandler {
 public:
  Tally Run(const NativeString& top) {
    ListingClock file_system(top, clock_);
    SearchState state{.search_limit = SearchLimit::kAll};
    SearchFolder(file_system, state, *this, top, VERIDUNE_NATIVE("*.*"));
    tally_.deepest = clock_.deepest();
    return tally_;
  }
  double seconds() const { return clock_.seconds(); }

 private:
  void FileFound(const FoundFile& found) override {
    ++tally_.files;
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length;
    if (found.folder->OpenFile(found.name, &file, &length).ok() && ReadStart(*file)) {
      ++tally_.opened;
    }
  }
  void FolderFailed(const NativeString&, const SystemError&) override { ++tally_.failures; }

  Tally tally_;
  DepthClock clock_{"paths"};
};

// The same order by steps: an explicit stack of folders held open, each level's queue of
// names, files opened by name in the folder that listed them. A level lets its folder go
// when the last of its queue is entered, so a chain holds one folder open, not one a level.
class StepWalk {
 public:
  Tally Run(const NativeString& top) {
    std::shared_ptr<OpenFolder> folder;
    if (OpenFolderByPath(top, &folder).failed()) {
      ++tally_.failures;
      return tally_;
    }
    Enter(std::move(folder));
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.queue.size()) {
        chain_.erase(Key(level.id));
        levels_.pop_back();
        continue;
      }
      const NativeString& name = level.queue[level.next++];
      std::shared_ptr<OpenFolder> below;
      const SystemError error = level.folder->OpenSubfolder(name, &below);
      if (level.next == level.queue.size()) level.folder.reset();
      if (error.kind == ErrorKind::kNotFolder) continue;  // a file queued by the second listing
      if (error.failed()) {
        ++tally_.failures;
        continue;
      }
      Enter(std::move(below));
    }
    tally_.deepest = clock_.deepest();
    return tally_;
  }
  double seconds() const { return clock_.seconds(); }

 private:
  struct Level {
    std::shared_ptr<OpenFolder> folder;
    FolderId id;
    std::vector<NativeString> queue;
    std::size_t next = 0;
  };

  static std::pair<std::uint64_t, std::uint64_t> Key(const FolderId& id) {
    return {id.volume, id.index};
  }

  void Enter(std::shared_ptr<OpenFolder> folder) {
    clock_.Reached(levels_.size());
    if (!chain_.insert(Key(folder->id())).second) return;  // a link back up
    Level level{folder, folder->id(), {}, 0};
    std::unique_ptr<EntryListing> listing;
    NativeString name;
    if (folder->List(VERIDUNE_NATIVE("*.*"), ListingKind::kFilesOnly, &listing).failed()) {
      ++tally_.failures;
    } else {
      while (listing->Next(&name)) {
        ++tally_.files;
        std::unique_ptr<ReadableFile> file;
        std::uint64_t length;
        if (folder->OpenFile(name, &file, &length).ok() && ReadStart(*file)) ++tally_.opened;
      }
    }
    if (folder->List(VERIDUNE_NATIVE("*.*"), ListingKind::kEverything, &listing).ok()) {
      while (listing->Next(&name)) {
        if (name != VERIDUNE_NATIVE(".") && name != VERIDUNE_NATIVE("..") &&
            !listing->LastIsPlainFile()) {
          level.queue.push_back(name);
        }
      }
    }
    if (level.queue.empty()) {
      chain_.erase(Key(level.id));
      return;
    }
    levels_.push_back(std::move(level));
  }

  std::vector<Level> levels_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> chain_;
  Tally tally_;
  DepthClock clock_{"steps"};
};

void Print(const char* label, const Tally& tally, double seconds) {
  std::printf("%s: %.2f s, %ld files listed, %ld opened and read, %ld folders failed, %zu levels\n",
              label, seconds, tally.files, tally.opened, tally.failures, tally.deepest);
  std::fflush(stdout);
}

int Main(const std::vector<NativeString>& arguments) {
  bool paths = true;
  bool steps = true;
  NativeString folder;
  for (const NativeString& argument : arguments) {
    if (argument == VERIDUNE_NATIVE("--paths-only")) {
      steps = false;
    } else if (argument == VERIDUNE_NATIVE("--steps-only")) {
      paths = false;
    } else {
      folder = argument;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: deep_walk [--paths-only | --steps-only] FOLDER\n");
    return 2;
  }
  if (steps) {
    StepWalk walk;
    const Tally tally = walk.Run(folder);
    Print("steps from open folders", tally, walk.seconds());
  }
  if (paths) {
    PathWalk walk;
    const Tally tally = walk.Run(folder);
    Print("whole paths", tally, walk.seconds());
  }
  return 0;
}

}  // namespace
}  // namespace veridune

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return veridune::Main(std::vector<veridune::NativeString>(argv + 1, argv + argc));
}
#else
int main(int argc, char** argv) {
  return veridune::Main(std::vector<veridune::NativeString>(argv + 1, argv + argc));
}
#endif
