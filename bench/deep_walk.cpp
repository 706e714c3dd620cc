// The cost of depth: walks one tree twice with the search's walk and opens and reads every file
// found, once over folders that take every step by whole paths (tests/support/path_folder.h),
// as the walk went before it held folders open, and once by steps from folders held open
// (platform/open_folder.h), and prints the time of each, with the time at which every further
// 1,000 levels were reached.
//
// usage: deep_walk [--paths-only | --steps-only] FOLDER
// bench/deep_walk.sh makes a tree 10,000 levels deep and runs it natively and under Wine.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// An open folder of the real file system that tells a clock its depth when it is listed.
class DepthFolder final : public OpenFolder {
 public:
  DepthFolder(std::shared_ptr<OpenFolder> folder, std::size_t depth, DepthClock& clock)
      : folder_(std::move(folder)), depth_(depth), clock_(clock) {}

  std::uint64_t index() const override { return folder_->index(); }
  std::optional<FolderId> KnownIdentity() const override { return folder_->KnownIdentity(); }
  SystemError Identify(FolderId* id) const override { return folder_->Identify(id); }
  SystemError OpenSubfolder(const NativeString& name,
                            std::shared_ptr<OpenFolder>* folder) const override {
    std::shared_ptr<OpenFolder> below;
    const SystemError error = folder_->OpenSubfolder(name, &below);
    if (error.ok()) *folder = std::make_shared<DepthFolder>(std::move(below), depth_ + 1, clock_);
    return error;
  }
  SystemError OpenFile(const NativeString& name, bool listing_says_plain_file,
                       std::unique_ptr<ReadableFile>* file) const override {
    return folder_->OpenFile(name, listing_says_plain_file, file);
  }
  SystemError List(const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing) override {
    clock_.Reached(depth_);
    return folder_->List(pattern, kind, listing);
  }

 private:
  std::shared_ptr<OpenFolder> folder_;
  std::size_t depth_;
  DepthClock& clock_;
};

// The real file system whose folders, opened by path, count their depth (DepthFolder).
class StepClock final : public testing::FileSystemWrapper {
 public:
  explicit StepClock(DepthClock& clock) : FileSystemWrapper(RealFileSystem()), clock_(clock) {}
  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override {
    std::shared_ptr<OpenFolder> opened;
    const SystemError error = RealFileSystem().OpenFolderByPath(path, &opened);
    if (error.ok()) *folder = std::make_shared<DepthFolder>(std::move(opened), 0, clock_);
    return error;
  }

 private:
  DepthClock& clock_;
};

// search/walk.cpp over file_system, every file opened where the walk found it and read.
class CountingWalk : public WalkHandler {
 public:
  explicit CountingWalk(const char* label) : clock_(label) {}
  DepthClock& clock() { return clock_; }
  Tally Run(FileSystem& file_system, const NativeString& top) {
    Search(file_system, {.search_limit = SearchLimit::kAll}, *this)
        .Walk(top, VERIDUNE_NATIVE("*.*"));
    tally_.deepest = clock_.deepest();
    return tally_;
  }
  double seconds() const { return clock_.seconds(); }

 private:
  WalkState FileFound(const FoundFile& found) override {
    ++tally_.files;
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length;
    if (OpenPlainFileIn(*found.folder, found.name, found.listing_says_plain_file, &file, &length)
            .ok() &&
        ReadStart(*file)) {
      ++tally_.opened;
    }
    return WalkState::kContinue;
  }
  WalkState FolderFailed(const NativeString&, const SystemError&) override {
    ++tally_.failures;
    return WalkState::kContinue;
  }

  Tally tally_;
  DepthClock clock_;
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
    CountingWalk walk("steps");
    StepClock file_system(walk.clock());
    const Tally tally = walk.Run(file_system, folder);
    Print("steps from open folders", tally, walk.seconds());
  }
  if (paths) {
    CountingWalk walk("paths");
    ListingClock file_system(folder, walk.clock());
    const Tally tally = walk.Run(file_system, folder);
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
