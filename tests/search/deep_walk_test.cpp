// A tree 100,000 levels deep, in memory: the walk goes to its bottom and does exactly what a
// walk that recurses once per level does, stop questions included, holding a bounded number of
// folders open.
#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "search/native_path.h"
#include "search/walk.h"
#include "tests/support/file_system_double.h"

namespace veridune {
namespace {

NativeString N(const char* text) { return FromUtf8(text); }

// r, r/d, r/d/d, ... down to depth levels. Every folder holds the folder d (but the last),
// and the folders at the depths in with_files hold f.exe and g.txt; the folders at the depths
// in with_empty also hold an empty folder e, listed before d. Nothing stores paths, so a path
// of 200,000 characters costs nothing here: the walk's folders are a depth each, and the
// reference's paths are read for their length. The folders' identities are asked of them, as
// on Windows, and how many are open at once is counted.
class DeepFolders : public testing::FileSystemWrapper {
 public:
  DeepFolders(std::int64_t levels, std::set<std::int64_t> with_files,
              std::set<std::int64_t> with_empty)
      : FileSystemWrapper(testing::NoFileSystem()),
        levels_(levels),
        with_files_(std::move(with_files)),
        with_empty_(std::move(with_empty)) {}

  SystemError ListFolder(const NativeString& folder, const NativeString&, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    bool empty_folder = false;
    const std::int64_t depth = DepthOf(folder, &empty_folder);
    *listing = Listing(depth, empty_folder, kind);
    return {};
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    bool empty_folder = false;
    *id = IdOf(DepthOf(folder, &empty_folder), empty_folder);
    return {};
  }
  SystemError OpenFolderByPath(const NativeString& path,
                               std::shared_ptr<OpenFolder>* folder) override {
    bool empty_folder = false;
    *folder = std::make_shared<Folder>(*this, DepthOf(path, &empty_folder), empty_folder);
    return {};
  }
  bool Exists(const NativeString&) override { return true; }
  bool IsFolder(const NativeString&) override { return true; }

  int most_open = 0;  // folders open at once, at most

 private:
  // One folder, by its depth alone.
  class Folder final : public OpenFolder {
   public:
    Folder(DeepFolders& tree, std::int64_t depth, bool empty_folder)
        : tree_(tree), depth_(depth), empty_folder_(empty_folder) {
      tree_.most_open = std::max(tree_.most_open, ++tree_.open_);
    }
    ~Folder() override { --tree_.open_; }
    std::uint64_t index() const override { return IdOf(depth_, empty_folder_).index; }
    std::optional<FolderId> KnownIdentity() const override { return std::nullopt; }
    SystemError Identify(FolderId* id) const override {
      *id = IdOf(depth_, empty_folder_);
      return {};
    }
    SystemError OpenSubfolder(const NativeString& name,
                              std::shared_ptr<OpenFolder>* folder) const override {
      const bool has_d = !empty_folder_ && depth_ < tree_.levels_;
      const bool has_e = !empty_folder_ && tree_.with_empty_.count(depth_) != 0;
      if ((name == N("d") && has_d) || (name == N("e") && has_e)) {
        *folder = std::make_shared<Folder>(tree_, depth_ + 1, name == N("e"));
        return {};
      }
      return {ErrorKind::kNotFolder, "not a folder"};
    }
    SystemError OpenFile(const NativeString&, bool, std::unique_ptr<ReadableFile>*) const override {
      return {ErrorKind::kOther, "not used by this test"};
    }
    SystemError List(const NativeString&, ListingKind kind,
                     std::unique_ptr<FolderListing>* listing) override {
      *listing = tree_.Listing(depth_, empty_folder_, kind);
      return {};
    }

   private:
    DeepFolders& tree_;
    std::int64_t depth_;
    bool empty_folder_;
  };

  static FolderId IdOf(std::int64_t depth, bool empty_folder) {
    return {0, static_cast<std::uint64_t>(depth) * 2 + (empty_folder ? 1 : 0)};
  }

  std::unique_ptr<testing::NameListing> Listing(std::int64_t depth, bool empty_folder,
                                                ListingKind kind) const {
    auto names = std::make_unique<testing::NameListing>();
    if (!empty_folder) {
      if (with_files_.count(depth) != 0) names->Add(N("f.exe"), true), names->Add(N("g.txt"), true);
      if (kind == ListingKind::kEverything) {
        names->Add(N("."), false);
        names->Add(N(".."), false);
        if (with_empty_.count(depth) != 0) names->Add(N("e"), false);
        if (depth < levels_) names->Add(N("d"), false);
      }
    }
    return names;
  }

  // "r" is depth 0; each level adds a separator and a one-letter name.
  static std::int64_t DepthOf(const NativeString& folder, bool* empty_folder) {
    static const NativeChar separator = WithSeparator(N("x")).back();
    std::size_t size = folder.size();
    if (size > 1 && folder[size - 1] == separator) --size;
    *empty_folder = size > 1 && folder[size - 1] == 'e';
    return static_cast<std::int64_t>(size - 1) / 2;
  }

  std::int64_t levels_;
  std::set<std::int64_t> with_files_, with_empty_;
  int open_ = 0;
};

// What the walk asks, in order, without the paths: the length of each path stands for it.
struct Event {
  char kind;  // 'x' a file examined, 'p' the step after an entry, 'q' the stop question, 'F' a
              // failure
  std::int64_t value;
  bool operator==(const Event& other) const { return kind == other.kind && value == other.value; }
};

// A handler with a stop question, as the window is: Stop pressed at chosen steps, each request
// asked about once, Yes ending the walk.
class CompactRecorder : public WalkHandler {
 public:
  CompactRecorder(std::set<std::int64_t> stop_at, std::vector<bool> answers)
      : stop_at_(std::move(stop_at)), answers_(std::move(answers)) {}
  WalkState FileFound(const FoundFile& file) override {
    events.push_back(
        {'x', static_cast<std::int64_t>(file.path.size()) * 1000 + file.files_examined});
    return WalkState::kContinue;
  }
  WalkState AfterEntry() override {
    events.push_back({'p', ++pending_});
    if (stop_at_.count(pending_) != 0) requested_ = true;
    if (requested_ && !confirmed) {
      const bool yes = next_answer_ >= answers_.size() || answers_[next_answer_];
      ++next_answer_;
      events.push_back({'q', yes ? 1 : 0});
      confirmed = yes;
      requested_ = false;
    }
    return confirmed ? WalkState::kStop : WalkState::kContinue;
  }
  WalkState FolderFailed(const NativeString& folder, const SystemError&) override {
    events.push_back({'F', static_cast<std::int64_t>(folder.size())});
    return WalkState::kContinue;
  }
  std::vector<Event> events;
  bool confirmed = false;

 private:
  bool requested_ = false;
  std::set<std::int64_t> stop_at_;
  std::vector<bool> answers_;
  std::int64_t pending_ = 0;
  std::size_t next_answer_ = 0;
};

// The walk as its rules state it, recursing once per level. The levels share the path of the
// current folder, so that the reference itself fits in memory at 100,000 levels.
class RecursiveReference {
 public:
  RecursiveReference(FileSystem& file_system, const SearchOptions& options, WalkHandler& handler)
      : fs_(file_system), options_(options), handler_(handler) {}

  void Folder(NativeString& folder) {
    std::unique_ptr<FolderListing> listing;
    if (SystemError error = fs_.ListFolder(folder, N("*.*"), ListingKind::kFilesOnly, &listing);
        error.failed()) {
      Obey(handler_.FolderFailed(folder, error));
      return;
    }
    NativeString name;
    for (bool have = listing->Next(&name); have;) {
      const NativeString path = JoinPath(folder, name);
      if (PassesFilter(options_, path) &&
          Obey(handler_.FileFound({path, no_folder_, name, ++files_examined_, true}))) {
        return;
      }
      have = listing->Next(&name);
      if (Obey(handler_.AfterEntry())) return;
    }
    std::vector<NativeString> queue;
    if (SystemError error = fs_.ListFolder(folder, N("*.*"), ListingKind::kEverything, &listing);
        error.failed()) {
      Obey(handler_.FolderFailed(folder, error));
      return;
    }
    for (bool have = listing->Next(&name); have;) {
      if (name != N(".") && name != N("..") && !listing->LastIsPlainFile()) queue.push_back(name);
      have = listing->Next(&name);
      if (Obey(handler_.AfterEntry())) return;
    }
    listing.reset();
    const std::size_t length = folder.size();
    for (const NativeString& entry : queue) {
      if (stopped_) return;
      AddSeparator(folder);
      folder += entry;
      AddSeparator(folder);
      Folder(folder);
      folder.resize(length);
    }
  }

 private:
  // True once the handler has said stop.
  bool Obey(WalkState answer) {
    if (answer == WalkState::kStop) stopped_ = true;
    return stopped_;
  }

  const std::shared_ptr<const OpenFolder> no_folder_;
  FileSystem& fs_;
  const SearchOptions& options_;
  WalkHandler& handler_;
  std::int64_t files_examined_ = 0;
  bool stopped_ = false;
};

struct DeepCase {
  std::set<std::int64_t> stop_at;  // the pending-events steps at which Stop is pressed
  std::vector<bool> answers;
};

// Runs the reference on a thread with a stack large enough for its recursion.
std::vector<Event> ReferenceEvents(DeepFolders& folders, SearchLimit search_limit,
                                   const DeepCase& c) {
  struct Job {
    DeepFolders& folders;
    SearchOptions options;
    CompactRecorder recorder;
  } job{folders, SearchOptions{.search_limit = search_limit},
        CompactRecorder(c.stop_at, c.answers)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 30);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        NativeString root = N("r");
        RecursiveReference(job->folders, job->options, job->recorder).Folder(root);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(started, 0);
  if (started == 0) pthread_join(thread, nullptr);
  return std::move(job.recorder.events);
}

TEST(DeepWalkTest, HundredThousandLevelsAreWalkedAsARecursiveWalkWouldWalkThem) {
  constexpr std::int64_t kLevels = 100000;
  DeepFolders folders(kLevels, {0, 1, 2, 777, 50000, kLevels - 1, kLevels},
                      {0, 1, 776, 777, 50000, kLevels});
  // No stop; a stop declined deep down and one confirmed further down; one confirmed at once.
  const std::vector<DeepCase> cases = {
      {{}, {}}, {{150001, 250003}, {false, true}}, {{100004}, {true}}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CompactRecorder walk(cases[i].stop_at, cases[i].answers);
    Search(folders, {.search_limit = SearchLimit::kExe}, walk).Walk(N("r"), N("*.*"));
    const std::vector<Event> expected = ReferenceEvents(folders, SearchLimit::kExe, cases[i]);
    ASSERT_EQ(walk.events.size(), expected.size()) << "case " << i;
    EXPECT_TRUE(walk.events == expected) << "case " << i;
    if (i == 0) {
      // The bottom was reached: its f.exe, the last file of the walk, with a path of 200,000
      // characters and more.
      ASSERT_EQ(walk.events.back().kind, 'p');
      const auto last_file = std::find_if(walk.events.rbegin(), walk.events.rend(),
                                          [](const Event& e) { return e.kind == 'x'; });
      ASSERT_NE(last_file, walk.events.rend());
      EXPECT_EQ(last_file->value, (1 + 2 * kLevels + 6) * 1000 + 7);
      EXPECT_FALSE(walk.confirmed);
      // A level keeps its folder open for its identity only so far; deeper, it lets it go.
      EXPECT_GT(folders.most_open, 1000);
      EXPECT_LT(folders.most_open, 5000);
    } else {
      EXPECT_TRUE(walk.confirmed) << "case " << i;
    }
  }
}

}  // namespace
}  // namespace veridune
