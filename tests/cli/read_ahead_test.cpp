// The disk asked to read ahead of a large file's scan: how far, in which steps, never past the
// file, never after the file is let go; and which scans of the CLI ask for it.
#include "cli/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "cli/ordered_scan.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr auto kPatience = std::chrono::seconds(10);

struct Hint {
  std::uint64_t offset;
  std::uint64_t n;
  bool operator==(const Hint&) const = default;
};
void PrintTo(const Hint& hint, std::ostream* out) {
  *out << "{" << hint.offset / MiB << " MiB, " << hint.n / MiB << " MiB}";
}

// Records the hints; one of them can be held in flight. Nothing reads it.
class HintLog final : public ReadableFile {
 public:
  SystemError ReadAt(std::uint64_t, std::uint8_t*, std::size_t, std::size_t* got) override {
    *got = 0;
    return {ErrorKind::kOther, "not read"};
  }
  SystemError Length(std::uint64_t*) override { return {ErrorKind::kOther, "not asked"}; }
  SystemError Duplicate(std::unique_ptr<ReadableFile>*) override {
    return {ErrorKind::kOther, "not duplicated"};
  }
  void WillRead(std::uint64_t offset, std::uint64_t n) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (let_go) hinted_after_let_go = true;
    hints.push_back({offset, n});
    changed.notify_all();
    changed.wait(lock, [this] { return !hold; });
    if (let_go) hinted_after_let_go = true;
  }

  // Waits until the hints reach end; false if they do not within the patience.
  bool WaitForHintsTo(std::uint64_t end) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kPatience, [&] {
      return !hints.empty() && hints.back().offset + hints.back().n >= end;
    });
  }
  std::vector<Hint> Hints() {
    std::lock_guard<std::mutex> lock(mutex);
    return hints;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Hint> hints;
  bool hold = false;    // a hint waits in flight until it is cleared
  bool let_go = false;  // set once EndFile has returned
  bool hinted_after_let_go = false;
};

TEST(ReadAheadTest, HintsInStepsAheadOfTheScanFromWhereItIsAndNeverPastTheFile) {
  HintLog file;
  cli::ReadAhead read_ahead;
  read_ahead.BeginFile(file, 100 * MiB);
  ASSERT_TRUE(file.WaitForHintsTo(32 * MiB));
  read_ahead.Scanned(20 * MiB);  // within reach: up to 52 MiB, in whole steps
  ASSERT_TRUE(file.WaitForHintsTo(48 * MiB));
  read_ahead.Scanned(95 * MiB);  // the scan has passed the hints: only what it has not read
  ASSERT_TRUE(file.WaitForHintsTo(100 * MiB));
  read_ahead.EndFile();
  EXPECT_EQ(file.Hints(), (std::vector<Hint>{{0, 8 * MiB},
                                             {8 * MiB, 8 * MiB},
                                             {16 * MiB, 8 * MiB},
                                             {24 * MiB, 8 * MiB},
                                             {32 * MiB, 8 * MiB},
                                             {40 * MiB, 8 * MiB},
                                             {95 * MiB, 5 * MiB}}));

  HintLog next;  // the next file from its own start, on the same thread
  read_ahead.BeginFile(next, 10 * MiB);
  ASSERT_TRUE(next.WaitForHintsTo(10 * MiB));
  read_ahead.EndFile();
  EXPECT_EQ(next.Hints(), (std::vector<Hint>{{0, 8 * MiB}, {8 * MiB, 2 * MiB}}));
}

TEST(ReadAheadTest, EndFileWaitsForTheHintInFlightAndNoneFollows) {
  HintLog file;
  file.hold = true;
  cli::ReadAhead read_ahead;
  read_ahead.BeginFile(file, 100 * MiB);
  ASSERT_TRUE(file.WaitForHintsTo(8 * MiB));  // the first hint, held
  std::thread ending([&] {
    read_ahead.EndFile();
    std::lock_guard<std::mutex> lock(file.mutex);
    file.let_go = true;
  });
  // An EndFile that did not wait would have returned by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> lock(file.mutex);
    file.hold = false;
  }
  file.changed.notify_all();
  ending.join();
  read_ahead.Scanned(50 * MiB);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(file.mutex);
  EXPECT_FALSE(file.hinted_after_let_go);
  EXPECT_EQ(file.hints.size(), 1u);
}

// Through the CLI's scan: a file from the size given is hinted before its scan reads past its
// first block (the reads wait for the hint), a smaller one never, and the parts of a file
// scanned on several workers neither (each part is read by its own worker, on its own).
TEST(ReadAheadTest, TheCliHintsAFileScannedWholeFromTheSizeGivenOnly) {
  const NativeString large = VERIDUNE_NATIVE("large.bin");
  const NativeString small = VERIDUNE_NATIVE("small.bin");
  struct Case {
    int jobs;
    bool large_hinted;
  };
  for (const Case& c : {Case{1, true}, Case{3, false}}) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs));
    testing::MemoryFileSystem memory;
    memory.files[large].bytes = testing::Filler(4 * kBlockSize + 99);
    memory.files[small].bytes = testing::Filler(2 * kBlockSize);
    bool waited_in_vain = false;
    memory.on_read = [&](const NativeString& path, const testing::ReadRecord& read) {
      if (!c.large_hinted || path != large || read.offset == 0) return;
      std::unique_lock<std::mutex> lock(memory.reads_mutex);
      if (!memory.hinted.wait_for(lock, kPatience, [&] {
            for (const auto& [hinted_path, hint] : memory.hints) {
              if (hinted_path == large && hint.offset <= read.offset &&
                  read.offset < hint.offset + hint.size) {
                return true;
              }
            }
            return false;
          })) {
        waited_in_vain = true;
      }
    };
    cli::ScanSettings settings;
    settings.jobs = c.jobs;
    settings.read_ahead_from = 3 * kBlockSize;
    settings.split_from = 3 * kBlockSize;
    settings.part_size = kBlockSize;
    int delivered = 0;
    {
      cli::OrderedScan scan(memory, Signatures(), settings, [&](cli::Outcome&& outcome) {
        EXPECT_EQ(outcome.scan.end, ScanEnd::kComplete);
        ++delivered;
      });
      scan.AddFile(small);
      scan.AddFile(large);
      scan.Finish();
    }
    EXPECT_EQ(delivered, 2);
    EXPECT_FALSE(waited_in_vain);
    std::lock_guard<std::mutex> lock(memory.reads_mutex);
    bool large_hinted = false;
    for (const auto& [path, hint] : memory.hints) {
      EXPECT_EQ(path, large);
      EXPECT_LE(hint.offset + hint.size, memory.files[large].bytes.size());
      large_hinted = true;
    }
    EXPECT_EQ(large_hinted, c.large_hinted);
  }
}

}  // namespace
}  // namespace veridune
