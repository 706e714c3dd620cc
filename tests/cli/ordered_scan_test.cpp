// The CLI's scan on several threads when files arrive faster than they are scanned: the adding
// thread waits for room, and the outcomes still come back in the order the files were added.
#include "cli/ordered_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

NativeString Numbered(const char* stem, int number) {
  return FromUtf8(stem + std::to_string(number) + ".bin");
}

TEST(OrderedScanTest, UnderBackPressureOutcomesComeInTheOrderAddedAndTheTickGoesOnWhileWaiting) {
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    // Three times as many files as may wait, a note among every fifty.
    const std::size_t max_waiting = 64 * static_cast<std::size_t>(jobs);
    const int count = static_cast<int>(3 * max_waiting) + 17;
    testing::MemoryFileSystem memory;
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
          scan.AddFile(order[added], added % 2 == 0);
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

}  // namespace
}  // namespace veridune
