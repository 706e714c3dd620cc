// The walk and the ordered scan together, as the command-line companion runs them: folders
// read ahead on workers with nothing to scan, files opened and scanned on several threads, some
// slow and some fast at random, and what fails (a file that cannot be opened or read, a folder
// that cannot be listed or is gone) told in its place: at every -j the same outcomes in the
// same order as one worker with no folder read ahead, each file once, with a bounded number in
// flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/ordered_scan.h"
#include "search/native_path.h"
#include "search/walk.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

// Opening some files takes a while, the same files at every -j (drawn once from a seed), so
// that the workers holding them fall behind the others, and a pause below 0 refuses the file;
// every call may come from any thread (the memory file system records what it identifies,
// here under a lock).
class UnevenFiles final : public testing::FileSystemWrapper {
 public:
  UnevenFiles(testing::MemoryFileSystem& memory, std::map<NativeString, int> pauses_us)
      : FileSystemWrapper(memory), pauses_us_(std::move(pauses_us)) {}

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    const auto pause = pauses_us_.find(path);
    if (pause != pauses_us_.end() && pause->second < 0) {
      return {ErrorKind::kAccessDenied, "refused to every opener"};
    }
    if (pause != pauses_us_.end()) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause->second));
    }
    return FileSystemWrapper::OpenForReading(path, file);
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FileSystemWrapper::IdentifyFolder(folder, id);
  }

 private:
  const std::map<NativeString, int> pauses_us_;
  std::mutex mutex_;
};

// A tree under "t" drawn from a seed: small files bound and not, files in parts at more than
// one job, files whose reads fail part way, files named by their folder and gone, folders that
// cannot be listed and folders named and gone, and files refused to whoever opens them.
std::map<NativeString, int> RandomTree(std::uint32_t seed, testing::MemoryFileSystem* memory) {
  std::mt19937 random(seed);
  std::map<NativeString, int> pauses_us;
  std::function<void(const NativeString&, int)> grow = [&](const NativeString& folder, int depth) {
    const int files = static_cast<int>(random() % 40);
    for (int i = 0; i < files; ++i) {
      const NativeString path = JoinPath(folder, FromUtf8("f" + std::to_string(i) + ".exe"));
      const std::uint32_t kind = random() % 40;
      if (kind == 0) {
        memory->folders[folder].names.push_back(FileNameOf(path));  // gone
        continue;
      }
      testing::MemoryFile& file = memory->AddFile(
          path, kind == 1   ? testing::Concat(testing::Image(400), testing::Filler(5 * kBlockSize))
                : kind < 12 ? testing::Concat(testing::Image(300), testing::Image(200 + i))
                            : testing::Filler(100 + random() % 3000, seed + i));
      if (kind == 2 || kind == 3) file.fail_reads_from = file.bytes.size() / 2;
      if (random() % 6 == 0) pauses_us[path] = static_cast<int>(random() % 2000);
      if (kind == 4 || (depth == 0 && i == 1)) pauses_us[path] = -1;
    }
    if (depth == 3) return;
    const int below = static_cast<int>(random() % 5);
    for (int i = 0; i < below; ++i) {
      const NativeString sub = JoinPath(folder, FromUtf8("d" + std::to_string(i)));
      const std::uint32_t kind = random() % 12;
      if (kind == 0) {
        memory->folders[folder].names.push_back(FileNameOf(sub));  // gone
        continue;
      }
      memory->AddFolder(sub);
      if (kind == 1) {
        memory->folders[sub].unlistable = true;
        continue;
      }
      grow(sub, depth + 1);
    }
  };
  memory->AddFolder(FromUtf8("t"));
  grow(FromUtf8("t"), 0);
  return pauses_us;
}

// What is delivered of a file or a note, in words.
using Outcome = std::string;

std::string Describe(const cli::ScannedFile& file) {
  std::string text =
      "file " + ToUtf8(file.path) + " " + std::to_string(file.scan.length) + " bytes, headers";
  for (const std::uint64_t offset : file.scan.header_offsets) text += " " + std::to_string(offset);
  if (file.scan.end != ScanEnd::kComplete) text += ", failed: " + file.scan.error.message;
  return text;
}

// The command-line companion's way: the walk hands each file and failure to the ordered scan,
// whose workers read the folders ahead when they have nothing to scan.
class WalkIntoScan final : public WalkHandler {
 public:
  explicit WalkIntoScan(cli::OrderedScan<Outcome>& scan, std::size_t* added)
      : scan_(scan), added_(added) {}
  WalkState FileFound(const FoundFile& file) override {
    ++*added_;
    scan_.AddFoundFile(file);
    return WalkState::kContinue;
  }
  WalkState FolderFailed(const NativeString& folder, const SystemError& error) override {
    ++*added_;
    scan_.AddNote("failed " + ToUtf8(folder) + ": " + error.message);
    return WalkState::kContinue;
  }
  WalkState FolderSkippedAsCycle(const NativeString& folder) override {
    ++*added_;
    scan_.AddNote("cycle " + ToUtf8(folder));
    return WalkState::kContinue;
  }

 private:
  cli::OrderedScan<Outcome>& scan_;
  std::size_t* added_;
};

struct ScanRun {
  std::vector<Outcome> delivered;
  std::size_t most_in_flight = 0;  // added and not yet delivered
};

ScanRun ScanTree(FileSystem& file_system, int jobs, bool read_ahead) {
  const Signatures signatures;
  cli::ScanSettings settings;
  settings.jobs = jobs;
  settings.split_from = 2 * kBlockSize;
  settings.part_size = kBlockSize;
  ScanRun run;
  std::size_t added = 0;
  {
    cli::OrderedScan<Outcome> scan(
        file_system, signatures, settings,
        [](cli::ScannedFile& file, BlockBuffer&) { return Describe(file); },
        [&](Outcome&& outcome) {
          run.most_in_flight = std::max(run.most_in_flight, added - run.delivered.size());
          run.delivered.push_back(std::move(outcome));
        });
    WalkIntoScan handler(scan, &added);
    Search search(file_system, {.search_limit = SearchLimit::kAll}, handler);
    if (read_ahead) search.ReadAheadWith(&scan);
    search.Walk(FromUtf8("t"), VERIDUNE_NATIVE("*.*"));
    scan.Finish();
  }
  EXPECT_EQ(run.delivered.size(), added);
  return run;
}

TEST(OrderedWalkTest, EveryJobCountDeliversOnceEachInWalkOrderWhatOneWorkerAloneDelivers) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::MemoryFileSystem memory;
    UnevenFiles file_system(memory, RandomTree(seed, &memory));
    const std::vector<Outcome> alone = ScanTree(file_system, 1, false).delivered;
    // The tree holds each kind of failure the walk and the scan tell.
    for (const char* kind :
         {"failed t", "failed: injected read failure", "failed: refused to every opener"}) {
      EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [&](const Outcome& outcome) {
        return outcome.find(kind) != std::string::npos;
      })) << kind;
    }
    for (const int jobs : {1, 2, 3, 8, 15}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const ScanRun run = ScanTree(file_system, jobs, true);
      EXPECT_EQ(run.delivered, alone);
      EXPECT_LE(run.most_in_flight, 64u * static_cast<std::size_t>(jobs) + 1);
    }
  }
}

}  // namespace
}  // namespace veridune
