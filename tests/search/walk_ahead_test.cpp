// The walk with folders read ahead of it on other threads (Search::ReadAheadWith): whatever
// order the readings end in, and whichever thread reads each, the handler hears exactly what
// the walk on its own tells it, and only a bounded number of folders and entries is read
// ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/open_folder.h"
#include "search/native_path.h"
#include "search/walk.h"
#include "tests/support/file_system_double.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

// Runs each task on one of its threads, the queued ones in an order drawn at random from a
// seed and each after a random pause, and turns some away, so that readings end in any order
// and some are read by the walk itself.
class RandomRunner final : public ListingRunner {
 public:
  RandomRunner(int threads, std::uint32_t seed, int refuse_one_in, int most_pause_us)
      : random_(seed), refuse_one_in_(refuse_one_in), most_pause_us_(most_pause_us) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~RandomRunner() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  bool RunSoon(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_one_in_ > 0 && random_() % refuse_one_in_ == 0) return false;
    queue_.push_back(std::move(task));
    ready_.notify_one();
    return true;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const std::size_t at = random_() % queue_.size();
      std::function<void()> task = std::move(queue_[at]);
      queue_[at] = std::move(queue_.back());
      queue_.pop_back();
      const int pause_us = most_pause_us_ > 0 ? static_cast<int>(random_() % most_pause_us_) : 0;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::function<void()>> queue_;
  std::mt19937 random_;
  const int refuse_one_in_;
  const int most_pause_us_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

// Everything the walk tells, in the order told; each file opened where the walk says it was
// found, so that a file handed over with the wrong folder shows.
class EventLog final : public WalkHandler {
 public:
  std::vector<std::string> events;
  int stop_at_file = 0;  // the file (counted from 1) answered kStop; 0: none
  std::function<void(const NativeString& path)> on_file;

  WalkState FileFound(const FoundFile& file) override {
    std::unique_ptr<ReadableFile> opened;
    std::uint64_t length = 0;
    const bool opens =
        OpenPlainFileIn(*file.folder, file.name, file.listing_says_plain_file, &opened, &length)
            .ok();
    events.push_back("file " + ToUtf8(file.path) + " #" + std::to_string(file.files_examined) +
                     (file.listing_says_plain_file ? " plain" : "") +
                     (opens ? " opens" : " does not open"));
    if (on_file) on_file(file.path);
    ++files_;
    return files_ == stop_at_file ? WalkState::kStop : WalkState::kContinue;
  }
  WalkState AfterEntry() override {
    events.push_back("entry");
    return WalkState::kContinue;
  }
  WalkState FolderFailed(const NativeString& folder, const SystemError& error) override {
    events.push_back("failed " + ToUtf8(folder) + " " +
                     std::to_string(static_cast<int>(error.kind)));
    return WalkState::kContinue;
  }
  WalkState FolderSkippedAsCycle(const NativeString& folder) override {
    events.push_back("cycle " + ToUtf8(folder));
    return WalkState::kContinue;
  }

 private:
  int files_ = 0;
};

// A listing that fails after a number of entries, as a folder removed while it is read.
class BreakingListing final : public FolderListing {
 public:
  BreakingListing(std::unique_ptr<FolderListing> listing, int entries)
      : listing_(std::move(listing)), entries_left_(entries) {}
  bool Next(NativeString* name) override {
    if (entries_left_-- == 0) return false;
    return listing_->Next(name);
  }
  SystemError error() const override {
    return entries_left_ < 0 ? SystemError{ErrorKind::kOther, "the listing broke off"}
                             : listing_->error();
  }
  bool LastIsPlainFile() const override { return listing_->LastIsPlainFile(); }

 private:
  std::unique_ptr<FolderListing> listing_;
  int entries_left_;
};

// Records every Next of every listing with the thread that called it, breaks the listings of
// chosen folders part way, and answers every call from any thread (the memory file system
// records what it identifies, which takes a lock here).
class WatchedFolders final : public testing::FileSystemWrapper {
 public:
  explicit WatchedFolders(testing::MemoryFileSystem& memory) : FileSystemWrapper(memory) {}

  std::map<NativeString, int> break_after;  // by folder path without its separator
  std::function<void(const NativeString& folder, ListingKind kind)> on_list;

  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_list) on_list(WithoutTrailingSeparator(folder), kind);
    std::unique_ptr<FolderListing> real;
    if (SystemError error = FileSystemWrapper::ListFolder(folder, pattern, kind, &real);
        error.failed()) {
      return error;
    }
    const auto broken = break_after.find(WithoutTrailingSeparator(folder));
    if (broken != break_after.end()) {
      real = std::make_unique<BreakingListing>(std::move(real), broken->second);
    }
    *listing = std::make_unique<Counted>(std::move(real), *this, WithoutTrailingSeparator(folder));
    return {};
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FileSystemWrapper::IdentifyFolder(folder, id);
  }

  // Next calls made on a thread other than the walk's, by folder.
  std::map<NativeString, int> NextsAhead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nexts_ahead_;
  }

 private:
  class Counted final : public FolderListing {
   public:
    Counted(std::unique_ptr<FolderListing> listing, WatchedFolders& owner, NativeString folder)
        : listing_(std::move(listing)), owner_(owner), folder_(std::move(folder)) {}
    bool Next(NativeString* name) override {
      if (std::this_thread::get_id() != owner_.walk_thread_) {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        ++owner_.nexts_ahead_[folder_];
      }
      return listing_->Next(name);
    }
    SystemError error() const override { return listing_->error(); }
    bool LastIsPlainFile() const override { return listing_->LastIsPlainFile(); }

   private:
    std::unique_ptr<FolderListing> listing_;
    WatchedFolders& owner_;
    const NativeString folder_;
  };

  const std::thread::id walk_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::map<NativeString, int> nexts_ahead_;
};

NativeString Native(const std::string& utf8) { return FromUtf8(utf8); }

// "t", then each part below it, joined by the system's separator.
NativeString Under(std::initializer_list<std::string> parts) {
  NativeString path = Native("t");
  for (const std::string& part : parts) path = JoinPath(path, Native(part));
  return path;
}

// A tree drawn from a seed under "t": folders of files that pass the filter and files that do
// not, folders that cannot be listed, that break off part way, that are named but gone, and
// files the listing of everything names among the folders.
void RandomTree(std::uint32_t seed, testing::MemoryFileSystem* memory, WatchedFolders* watched) {
  std::mt19937 random(seed);
  std::function<void(const NativeString&, int)> grow = [&](const NativeString& folder, int depth) {
    const int files = static_cast<int>(random() % 12);
    for (int i = 0; i < files; ++i) {
      static const char* const kKinds[] = {".exe", ".dll", ".txt"};
      memory->AddFile(JoinPath(folder, Native("f" + std::to_string(i) + kKinds[random() % 3])),
                      {'M', 'Z'});
    }
    if (depth == 4) return;
    const int below = static_cast<int>(random() % 5);
    for (int i = 0; i < below; ++i) {
      const NativeString sub = JoinPath(folder, Native("d" + std::to_string(i)));
      switch (random() % 10) {
        case 0:
          memory->AddFolder(sub);
          memory->folders[sub].unlistable = true;
          break;
        case 1:
          // Named by its parent, gone before its turn.
          memory->folders[folder].names.push_back(Native("d" + std::to_string(i)));
          break;
        case 2:
          memory->AddFolder(sub);
          watched->break_after[sub] = static_cast<int>(random() % 4);
          grow(sub, depth + 1);
          break;
        default:
          memory->AddFolder(sub);
          grow(sub, depth + 1);
      }
    }
  };
  memory->AddFolder(Native("t"));
  grow(Native("t"), 0);
}

std::vector<std::string> WalkEvents(FileSystem& file_system, ListingRunner* runner,
                                    int stop_at_file = 0) {
  EventLog log;
  log.stop_at_file = stop_at_file;
  Search search(file_system, {.search_limit = SearchLimit::kExeAndDll}, log);
  if (runner != nullptr) search.ReadAheadWith(runner);
  search.Walk(Native("t"), VERIDUNE_NATIVE("*.*"));
  return log.events;
}

TEST(WalkAheadTest, TellsTheHandlerWhatTheWalkOnItsOwnTellsWhateverOrderTheReadingsEndIn) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::MemoryFileSystem memory;
    WatchedFolders file_system(memory);
    RandomTree(seed, &memory, &file_system);
    const std::vector<std::string> alone = WalkEvents(file_system, nullptr);
    ASSERT_GT(std::count_if(alone.begin(), alone.end(),
                            [](const std::string& event) { return event.rfind("failed", 0) == 0; }),
              0);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      RandomRunner runner(threads, seed * 31 + threads, seed % 3 == 0 ? 4 : 0, 200);
      EXPECT_EQ(WalkEvents(file_system, &runner), alone);
    }
  }
}

TEST(WalkAheadTest, AStopFromTheHandlerEndsTheWalkWhereTheWalkOnItsOwnEnds) {
  testing::MemoryFileSystem memory;
  WatchedFolders file_system(memory);
  RandomTree(7, &memory, &file_system);
  for (const int stop_at : {1, 5, 17, 40}) {
    SCOPED_TRACE("stop at file " + std::to_string(stop_at));
    const std::vector<std::string> alone = WalkEvents(file_system, nullptr, stop_at);
    RandomRunner runner(4, 99 + stop_at, 0, 100);
    EXPECT_EQ(WalkEvents(file_system, &runner, stop_at), alone);
  }
}

TEST(WalkAheadTest, ALinkBackUpIsSkippedInItsPlaceAsWithoutReadingAhead) {
  testing::TempFolder root;
  root.Write("a.exe", {'x'});
  root.Write("Sub/b.exe", {'x'});
  root.Write("Sub/Deep/c.exe", {'x'});
  root.Write("Real/r.exe", {'x'});
  std::error_code error;
  std::filesystem::create_directory_symlink(root.path(), root.path() / "Sub" / "back", error);
  if (error) GTEST_SKIP() << "this system makes no folder links here: " << error.message();
  std::filesystem::create_directory_symlink(root.path() / "Sub",
                                            root.path() / "Sub" / "Deep" / "up");
  const auto events = [&](ListingRunner* runner) {
    EventLog log;
    Search search(RealFileSystem(), {.search_limit = SearchLimit::kAll}, log);
    if (runner != nullptr) search.ReadAheadWith(runner);
    search.Walk(root.native(), VERIDUNE_NATIVE("*.*"));
    return log.events;
  };
  const std::vector<std::string> alone = events(nullptr);
  ASSERT_EQ(std::count_if(alone.begin(), alone.end(),
                          [](const std::string& event) { return event.rfind("cycle", 0) == 0; }),
            2);
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    RandomRunner runner(3, seed, 0, 300);
    EXPECT_EQ(events(&runner), alone);
  }
}

// A slow handler and free threads: the readings run as far ahead as they may, and no further.
TEST(WalkAheadTest, AtMostSoManyFoldersAndSoManyEntriesOfEachAreReadAhead) {
  testing::MemoryFileSystem memory;
  WatchedFolders file_system(memory);
  memory.AddFolder(Native("t"));
  for (int i = 0; i < 40; ++i) memory.AddFile(Under({"root" + std::to_string(i) + ".exe"}), {});
  const int kBigFolder = 5000;
  memory.AddFolder(Under({"big"}));
  for (int i = 0; i < kBigFolder; ++i) {
    memory.AddFile(Under({"big", "f" + std::to_string(i) + ".exe"}), {});
  }
  const int kFolders = 200;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "d" + std::to_string(1000 + i);
    memory.AddFolder(Under({folder}));
    memory.AddFile(Under({folder, "only.exe"}), {});
  }
  // Folders whose listing of files has begun, on any thread, and folders the handler has had
  // a file of: the difference is what is read ahead.
  std::mutex listed_mutex;
  std::set<NativeString> listed;
  file_system.on_list = [&](const NativeString& folder, ListingKind kind) {
    std::lock_guard<std::mutex> lock(listed_mutex);
    if (kind == ListingKind::kFilesOnly) listed.insert(folder);
  };
  std::set<NativeString> told;
  std::size_t most_ahead = 0;
  std::size_t files = 0;
  EventLog log;
  log.on_file = [&](const NativeString& path) {
    ++files;
    told.insert(WithoutTrailingSeparator(path.substr(0, path.size() - FileNameOf(path).size())));
    {
      std::lock_guard<std::mutex> lock(listed_mutex);
      most_ahead = std::max(most_ahead, listed.size() - told.size());
    }
    // The root's files slowly, so that the threads read ahead as far as they may.
    if (told.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  RandomRunner runner(4, 5, 0, 0);
  Search search(file_system, {.search_limit = SearchLimit::kAll}, log);
  search.ReadAheadWith(&runner);
  search.Walk(Native("t"), VERIDUNE_NATIVE("*.*"));

  EXPECT_EQ(files, 40u + kBigFolder + kFolders);
  EXPECT_GT(most_ahead, 0u);
  EXPECT_LE(most_ahead, Search::kMostFoldersAhead);
  // The first entry, then one more for each entry read: on the walk's thread from there on.
  const std::map<NativeString, int> ahead = file_system.NextsAhead();
  const auto big = ahead.find(Under({"big"}));
  ASSERT_NE(big, ahead.end());
  EXPECT_GT(big->second, 0);
  EXPECT_LE(big->second, static_cast<int>(Search::kMostEntriesAhead) + 2);
}

}  // namespace
}  // namespace veridune
