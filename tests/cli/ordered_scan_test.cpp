// The CLI's scan on several threads when files arrive faster than they are scanned: the adding
// thread waits for room, and the outcomes still come back in the order the files were added.
#include "cli/ordered_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/native_path.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

// Files in memory of which some take a little longer to open, chosen at random with a fixed
// seed, and one that takes long enough for the adding thread to wait for it.
class SlowFiles : public testing::FileSystemWrapper {
 public:
  SlowFiles(testing::MemoryFileSystem& memory, std::map<NativeString, int> delays_ms)
      : FileSystemWrapper(memory), delays_ms_(std::move(delays_ms)) {}

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    Delay(path);
    return FileSystemWrapper::OpenForReading(path, file);
  }

 private:
  void Delay(const NativeString& path) const {
    const auto found = delays_ms_.find(path);
    if (found != delays_ms_.end()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(found->second));
    }
  }
  const std::map<NativeString, int> delays_ms_;
};

// Inside the folder "w", in which a walk's files are opened by name.
NativeString Numbered(const char* stem, int number) {
  return JoinPath(FromUtf8("w"), FromUtf8(stem + std::to_string(number) + ".bin"));
}

TEST(OrderedScanTest, UnderBackPressureOutcomesComeInTheOrderAddedAndTheTickGoesOnWhileWaiting) {
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    // Three times as many files as may wait, a note among every fifty.
    const std::size_t max_waiting = 64 * static_cast<std::size_t>(jobs);
    const int count = static_cast<int>(3 * max_waiting) + 17;
    testing::MemoryFileSystem memory;
    memory.folders[FromUtf8("w")];
    std::map<NativeString, int> delays_ms;
    std::mt19937 random(20261214 + jobs);
    std::vector<NativeString> order;
    for (int i = 0; i < count; ++i) {
      if (i % 50 == 25) {
        order.push_back(Numbered("note", i));
        continue;
      }
      const NativeString path = Numbered("file", i);
      // Sizes tell the files apart, and every seventh is bound.
      memory.files[path].bytes = i % 7 == 0
                                     ? testing::Concat(testing::Image(300), testing::Image(100 + i))
                                     : testing::Filler(100 + i);
      if (random() % 8 == 0) delays_ms[path] = static_cast<int>(random() % 3);
      order.push_back(path);
    }
    delays_ms[Numbered("file", 3)] = 250;
    SlowFiles file_system(memory, delays_ms);
    const Signatures signatures;
    std::shared_ptr<OpenFolder> opened;
    ASSERT_TRUE(file_system.OpenFolderByPath(FromUtf8("w"), &opened).ok());
    const std::shared_ptr<const OpenFolder> folder = opened;

    const std::thread::id adding_thread = std::this_thread::get_id();
    std::vector<NativeString> delivered;
    std::size_t delivered_at_last_tick = 0;
    int waiting_ticks_while_adding = 0;
    bool finishing = false;
    std::int64_t files_done_seen = 0;
    {
      cli::OrderedScan scan(
          file_system, signatures, jobs,
          [&](cli::Outcome&& outcome) {
            EXPECT_EQ(std::this_thread::get_id(), adding_thread);
            if (outcome.kind == cli::Outcome::Kind::kScanned) {
              EXPECT_EQ(outcome.scan.length, memory.files.at(outcome.path).bytes.size())
                  << ToUtf8(outcome.path);
            }
            delivered.push_back(outcome.path);
          },
          [&](const cli::ScanProgressInfo& progress) {
            EXPECT_EQ(std::this_thread::get_id(), adding_thread);
            EXPECT_GE(progress.files_done, files_done_seen);
            files_done_seen = progress.files_done;
            // A tick with no delivery since the one before is a tick while waiting.
            if (delivered.size() == delivered_at_last_tick && !finishing) {
              ++waiting_ticks_while_adding;
            }
            delivered_at_last_tick = delivered.size();
          });
      std::size_t most_waiting = 0;
      for (std::size_t added = 0; added < order.size(); ++added) {
        if (memory.files.count(order[added]) != 0) {
          // Named by the user, or found by a walk, which may know it for a plain file.
          if (added % 3 == 0) {
            scan.AddFile(order[added]);
          } else {
            const NativeString name = FileNameOf(order[added]);
            scan.AddFoundFile({order[added], folder, name, 0, added % 3 == 1});
          }
        } else {
          cli::Outcome note;
          note.kind = cli::Outcome::Kind::kFolderFailed;
          note.path = order[added];
          note.error = {ErrorKind::kAccessDenied, "denied"};
          scan.AddNote(std::move(note));
        }
        most_waiting = std::max(most_waiting, added + 1 - delivered.size());
      }
      // The adding thread ran out of room, and waited rather than go past it.
      EXPECT_EQ(most_waiting, max_waiting);
      finishing = true;
      scan.Finish();
    }
    EXPECT_EQ(delivered, order);
    EXPECT_GE(waiting_ticks_while_adding, 1);
    EXPECT_EQ(files_done_seen, static_cast<std::int64_t>(memory.files.size()));
  }
}

TEST(OrderedScanTest, StopEndsTheFileInAWorkersHandsAtItsNextReadAndDeliversNothingMore) {
  testing::MemoryFileSystem memory;
  const NativeString small = VERIDUNE_NATIVE("small.exe");
  const NativeString large = VERIDUNE_NATIVE("large.bin");
  const NativeString after = VERIDUNE_NATIVE("after.exe");
  memory.files[small].bytes = testing::Concat(testing::Image(300), testing::Image(300));
  memory.files[large].bytes = testing::Filler(16 * kBlockSize);
  memory.files[after].bytes = memory.files[small].bytes;
  // The stop waits for the large file's first read, and its second read for the stop, so that
  // the stop comes while a worker holds it, whatever the machine's pace.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool stopped = false;
  int large_reads = 0;
  memory.on_read = [&](const NativeString& path, const testing::ReadRecord&) {
    if (path != large) return;
    std::unique_lock<std::mutex> lock(gate_mutex);
    ++large_reads;
    gate.notify_all();
    // Only a guard against a hang, should the stop never come.
    if (large_reads == 2) gate.wait_for(lock, std::chrono::seconds(60), [&] { return stopped; });
  };
  const Signatures signatures;
  std::vector<NativeString> delivered;
  std::vector<NativeString> read_after_scan;
  std::mutex after_scan_mutex;
  {
    std::unique_ptr<cli::OrderedScan> scan;
    scan = std::make_unique<cli::OrderedScan>(
        memory, signatures, 2,
        [&](cli::Outcome&& outcome) {
          delivered.push_back(outcome.path);
          std::unique_lock<std::mutex> lock(gate_mutex);
          gate.wait_for(lock, std::chrono::seconds(60), [&] { return large_reads >= 1; });
          scan->Stop();
          stopped = true;
          gate.notify_all();
        },
        nullptr,
        [&](cli::Outcome& outcome, std::unique_ptr<ReadableFile>&, BlockBuffer&) {
          std::lock_guard<std::mutex> lock(after_scan_mutex);
          read_after_scan.push_back(outcome.path);
        });
    scan->AddFile(small);
    scan->AddFile(large);
    scan->AddFile(after);
    scan->Finish();
    scan->AddFile(after);  // taken no more
    scan->Finish();
    scan.reset();  // the workers have let go
  }
  EXPECT_EQ(delivered, std::vector<NativeString>{small});
  // The read under way when the stop came, if any, and none of the 14 blocks after it.
  EXPECT_GE(large_reads, 1);
  EXPECT_LE(large_reads, 2);
  // Nothing more is read of a file whose scan the stop cut short.
  EXPECT_EQ(std::count(read_after_scan.begin(), read_after_scan.end(), large), 0);
}

}  // namespace
}  // namespace veridune
