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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "search/native_path.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/reference_scanner.h"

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

// What these tests keep of each file, or of a note among them.
struct Seen {
  NativeString path;
  ScanResult scan;
  bool note = false;
};
using Scan = cli::OrderedScan<Seen>;

Seen Keep(cli::ScannedFile& file, BlockBuffer&) { return {file.path, file.scan}; }

cli::ScanSettings Jobs(int jobs) {
  cli::ScanSettings settings;
  settings.jobs = jobs;
  return settings;
}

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
      Scan scan(
          file_system, signatures, Jobs(jobs), Keep,
          [&](Seen&& outcome) {
            EXPECT_EQ(std::this_thread::get_id(), adding_thread);
            if (!outcome.note) {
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
          // Found by its path or in the folder that listed it, known for a plain file or not.
          if (added % 3 == 0) {
            scan.AddFile(order[added], added % 2 == 0);
          } else {
            const NativeString name = FileNameOf(order[added]);
            scan.AddFoundFile({order[added], folder, name, 0, added % 3 == 1});
          }
        } else {
          scan.AddNote({order[added], {}, true});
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

// Records which thread opens each file and how many are open at once, and refuses some files
// to the adding thread only.
class WatchedOpenings : public testing::FileSystemWrapper {
 public:
  WatchedOpenings(testing::MemoryFileSystem& memory, std::set<NativeString> refused)
      : FileSystemWrapper(memory), refused_(std::move(refused)) {}

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    const bool adding = std::this_thread::get_id() == adding_thread_;
    if (adding && refused_.count(path) != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++refusals;
      return {ErrorKind::kAccessDenied, "refused to the adding thread"};
    }
    std::unique_ptr<ReadableFile> opened;
    if (SystemError error = FileSystemWrapper::OpenForReading(path, &opened); error.failed()) {
      return error;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (adding) ++opened_by_adding_thread;
    most_open = std::max(most_open, ++open);
    *file = std::make_unique<Counted>(std::move(opened), *this);
    return {};
  }

  int opened_by_adding_thread = 0;  // read once the scan has ended, as the three below
  int refusals = 0;
  int open = 0;
  int most_open = 0;

 private:
  class Counted final : public testing::ReadableFileWrapper {
   public:
    Counted(std::unique_ptr<ReadableFile> file, WatchedOpenings& owner)
        : ReadableFileWrapper(std::move(file)), owner_(owner) {}
    ~Counted() override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      --owner_.open;
    }

   private:
    WatchedOpenings& owner_;
  };

  const std::thread::id adding_thread_ = std::this_thread::get_id();
  const std::set<NativeString> refused_;
  std::mutex mutex_;
};

// Workers slower than the adding thread leave it waiting for room; from then on it opens the
// files it adds, each outcome the same as if its worker had opened it, in order. What it
// cannot open its worker opens, and the files waiting open are bounded.
TEST(OrderedScanTest, AnAddingThreadThatWaitedOpensTheFilesAheadOfTheirWorkers) {
  for (const int jobs : {1, 2}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const int count = 64 * jobs * 4;
    testing::MemoryFileSystem memory;
    std::vector<NativeString> order;
    for (int i = 0; i < count; ++i) {
      order.push_back(FromUtf8("file" + std::to_string(i) + ".bin"));
      memory.files[order.back()].bytes =
          i % 5 == 0 ? testing::Concat(testing::Image(300), testing::Image(100 + i))
                     : testing::Filler(100 + i);
    }
    memory.on_read = [](const NativeString&, const testing::ReadRecord&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::set<NativeString> refused;
    for (int i = 3; i < count; i += 7) refused.insert(order[i]);
    WatchedOpenings file_system(memory, refused);
    const Signatures signatures;
    std::vector<NativeString> delivered;
    {
      Scan scan(file_system, signatures, Jobs(jobs), Keep, [&](Seen&& outcome) {
        EXPECT_EQ(outcome.scan.end, ScanEnd::kComplete) << ToUtf8(outcome.path);
        EXPECT_EQ(outcome.scan.length, memory.files.at(outcome.path).bytes.size());
        EXPECT_EQ(outcome.scan.header_offsets,
                  testing::ReferenceHeaderOffsets(memory.files.at(outcome.path).bytes, signatures))
            << ToUtf8(outcome.path);
        delivered.push_back(outcome.path);
      });
      for (const NativeString& path : order) scan.AddFile(path, true);
      scan.Finish();
    }
    EXPECT_EQ(delivered, order);
    EXPECT_GT(file_system.opened_by_adding_thread, count / 4);
    EXPECT_GE(file_system.refusals, 1);
    EXPECT_LE(file_system.most_open, static_cast<int>(cli::kMostOpenedAhead) + 1 + jobs);
    EXPECT_EQ(file_system.open, 0);
  }
}

// Workers take files in batches; a long file hands the files of its batch behind it back, so
// that another worker scans them meanwhile: here the long file's reads wait for that.
TEST(OrderedScanTest, FilesBehindALongOneInAWorkersBatchAreScannedByAnother) {
  testing::MemoryFileSystem memory;
  const NativeString long_file = VERIDUNE_NATIVE("long.bin");
  memory.files[long_file].bytes = testing::Filler(5 * kBlockSize);
  std::vector<NativeString> order = {long_file};
  for (int i = 0; i < 7; ++i) {
    order.push_back(FromUtf8("small" + std::to_string(i) + ".bin"));
    memory.files[order.back()].bytes = testing::Filler(1000 + i);
  }
  std::mutex mutex;
  std::condition_variable small_scanned;
  bool any_small = false;
  bool waited_in_vain = false;
  bool read_long = false;
  memory.on_read = [&](const NativeString& path, const testing::ReadRecord&) {
    if (path != long_file) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (read_long) return;  // the first read waits
    read_long = true;
    if (!small_scanned.wait_for(lock, std::chrono::seconds(10), [&] { return any_small; })) {
      waited_in_vain = true;
    }
  };
  const Signatures signatures;
  std::vector<NativeString> delivered;
  {
    Scan scan(
        memory, signatures, Jobs(2),
        [&](cli::ScannedFile& file, BlockBuffer& block) {
          if (file.path != long_file) {
            std::lock_guard<std::mutex> lock(mutex);
            any_small = true;
            small_scanned.notify_all();
          }
          return Keep(file, block);
        },
        [&](Seen&& seen) { delivered.push_back(seen.path); });
    for (const NativeString& path : order) scan.AddFile(path);
    scan.Finish();
  }
  EXPECT_EQ(delivered, order);
  EXPECT_FALSE(waited_in_vain);
}

// A file added while every other worker sleeps and one scans a long file is not left queued
// behind it, waiting for a batch.
TEST(OrderedScanTest, AFileAddedWhileTheOnlyBusyWorkerScansALongOneIsTakenAtOnce) {
  testing::MemoryFileSystem memory;
  const NativeString long_file = VERIDUNE_NATIVE("long.bin");
  const NativeString small = VERIDUNE_NATIVE("small.bin");
  memory.files[long_file].bytes = testing::Filler(5 * kBlockSize);
  memory.files[small].bytes = testing::Filler(1000);
  std::mutex mutex;
  std::condition_variable changed;  // of the flags below
  bool long_begun = false, small_scanned = false, waited_in_vain = false;
  memory.on_read = [&](const NativeString& path, const testing::ReadRecord&) {
    if (path != long_file) return;
    std::unique_lock<std::mutex> lock(mutex);
    if (long_begun) return;  // the first read waits
    long_begun = true;
    changed.notify_all();
    waited_in_vain =
        !changed.wait_for(lock, std::chrono::seconds(10), [&] { return small_scanned; });
  };
  const Signatures signatures;
  std::vector<NativeString> delivered;
  {
    Scan scan(
        memory, signatures, Jobs(2),
        [&](cli::ScannedFile& file, BlockBuffer& block) {
          if (file.path == small) {
            std::lock_guard<std::mutex> lock(mutex);
            small_scanned = true;
            changed.notify_all();
          }
          return Keep(file, block);
        },
        [&](Seen&& seen) { delivered.push_back(seen.path); });
    scan.AddFile(long_file);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return long_begun; });
    }
    scan.AddFile(small);
    {
      // Before Finish, which wakes every sleeper.
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return small_scanned; }));
    }
    scan.Finish();
  }
  EXPECT_EQ(delivered, (std::vector<NativeString>{long_file, small}));
  EXPECT_FALSE(waited_in_vain);
}

// Holds the reads of one file so that a stop comes while workers hold it, whatever the
// machine's pace: the stop waits for the file's first read, and its reads from the
// held_from-th on wait for the stop (only a guard against a hang, should it never come).
class StopGate {
 public:
  StopGate(testing::MemoryFileSystem& memory, NativeString path, int held_from) {
    memory.on_read = [this, path = std::move(path), held_from](const NativeString& read,
                                                               const testing::ReadRecord&) {
      if (read != path) return;
      std::unique_lock<std::mutex> lock(mutex_);
      ++reads;
      if (stopped_) ++reads_after_stop;
      gate_.notify_all();
      if (reads >= held_from) {
        gate_.wait_for(lock, std::chrono::seconds(60), [this] { return stopped_; });
      }
    };
  }
  // From deliver: stops the scan once the file is being read.
  void Stop(Scan& scan) {
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait_for(lock, std::chrono::seconds(60), [this] { return reads >= 1; });
    scan.Stop();
    stopped_ = true;
    gate_.notify_all();
  }

  int reads = 0;  // of the file; read once the scan has ended
  int reads_after_stop = 0;

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool stopped_ = false;
};

TEST(OrderedScanTest, StopEndsTheFileInAWorkersHandsAtItsNextReadAndDeliversNothingMore) {
  testing::MemoryFileSystem memory;
  const NativeString small = VERIDUNE_NATIVE("small.exe");
  const NativeString large = VERIDUNE_NATIVE("large.bin");
  const NativeString after = VERIDUNE_NATIVE("after.exe");
  memory.files[small].bytes = testing::Concat(testing::Image(300), testing::Image(300));
  memory.files[large].bytes = testing::Filler(16 * kBlockSize);
  memory.files[after].bytes = memory.files[small].bytes;
  StopGate gate(memory, large, 2);
  const Signatures signatures;
  std::vector<NativeString> delivered;
  std::vector<NativeString> read_after_scan;
  std::mutex after_scan_mutex;
  {
    std::unique_ptr<Scan> scan;
    scan = std::make_unique<Scan>(
        memory, signatures, Jobs(2),
        [&](cli::ScannedFile& file, BlockBuffer& block) {
          std::lock_guard<std::mutex> lock(after_scan_mutex);
          read_after_scan.push_back(file.path);
          return Keep(file, block);
        },
        [&](Seen&& outcome) {
          delivered.push_back(outcome.path);
          gate.Stop(*scan);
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
  EXPECT_GE(gate.reads, 1);
  EXPECT_LE(gate.reads, 2);
  // Nothing more is read of a file whose scan the stop cut short.
  EXPECT_EQ(std::count(read_after_scan.begin(), read_after_scan.end(), large), 0);
}

// A large file scanned in parts: the progress is the whole file's, counted once, at any -j.
TEST(OrderedScanTest, ALargeFileInPartsShowsTheWholeFilesProgress) {
  testing::MemoryFileSystem memory;
  const NativeString large = VERIDUNE_NATIVE("disk.img");
  memory.files[large].bytes = testing::Filler(10 * kBlockSize + 123);
  const std::uint64_t length = memory.files[large].bytes.size();
  const Signatures signatures;
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    cli::ScanSettings settings;
    settings.jobs = jobs;
    settings.split_from = kBlockSize;
    settings.part_size = 2 * kBlockSize;
    std::vector<cli::ScanProgressInfo> ticks;
    int delivered = 0;
    Scan scan(
        memory, signatures, settings, Keep, [&](Seen&&) { ++delivered; },
        [&](const cli::ScanProgressInfo& progress) { ticks.push_back(progress); });
    scan.AddFile(large);
    scan.Finish();
    EXPECT_EQ(delivered, 1);
    ASSERT_FALSE(ticks.empty());
    for (const cli::ScanProgressInfo& tick : ticks) {  // 0 before the file is open
      EXPECT_TRUE(tick.current_length == 0 || tick.current_length == length);
      EXPECT_LE(tick.current_done, tick.current_length);
    }
    EXPECT_EQ(ticks.back().current_length, length);
    // After its delivery: the whole file scanned, one file done, every byte read counted.
    EXPECT_EQ(ticks.back().current_done, length);
    EXPECT_EQ(ticks.back().files_done, 1);
    EXPECT_GE(ticks.back().bytes_done, length);
  }
}

// Files already open (the pieces of a disk image) are never opened again by their path, which
// names no file here; each comes to its work with its tag, in the order added, whole or in
// parts.
TEST(OrderedScanTest, OpenedFilesComeWithTheirTagsInTheOrderAdded) {
  testing::MemoryFileSystem memory;
  std::vector<NativeString> sources;
  for (int i = 0; i < 40; ++i) {
    sources.push_back(FromUtf8("piece" + std::to_string(i)));
    memory.files[sources.back()].bytes =
        i % 3 == 0   ? testing::Concat(testing::Filler(500 + i), testing::Image(300))
        : i % 7 == 0 ? testing::Concat(testing::Image(200), testing::Filler(5 * kBlockSize + i))
                     : testing::Filler(100 + i);
  }
  const Signatures signatures;
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    cli::ScanSettings settings = Jobs(jobs);
    settings.split_from = 2 * kBlockSize;
    settings.part_size = kBlockSize;
    std::vector<int> tags;
    const auto work = [&](cli::ScannedFile& file, BlockBuffer&) {
      EXPECT_NE(file.file, nullptr);
      const int tag = file.tag ? *std::static_pointer_cast<const int>(file.tag) : -1;
      const testing::Bytes& bytes = memory.files.at(sources.at(tag)).bytes;
      EXPECT_EQ(file.scan.end, ScanEnd::kComplete);
      EXPECT_EQ(file.scan.length, bytes.size());
      EXPECT_EQ(file.scan.header_offsets, testing::ReferenceHeaderOffsets(bytes, signatures));
      return Seen{FromUtf8(std::to_string(tag)), file.scan};
    };
    Scan scan(memory, signatures, settings, work, [&](Seen&& outcome) {
      EXPECT_EQ(outcome.path, FromUtf8(std::to_string(tags.size())));
      tags.push_back(static_cast<int>(tags.size()));
    });
    // Handed over in batches of every size from none on.
    for (std::size_t first = 0, size = 0; first < sources.size(); first += size++) {
      std::vector<cli::OpenedFile> batch;
      for (std::size_t i = first; i < std::min(sources.size(), first + size); ++i) {
        std::unique_ptr<ReadableFile> file;
        ASSERT_TRUE(memory.OpenForReading(sources[i], &file).ok());
        batch.push_back({VERIDUNE_NATIVE("no such file"), std::move(file),
                         memory.files[sources[i]].bytes.size(),
                         std::make_shared<const int>(static_cast<int>(i))});
      }
      scan.AddOpenedFiles(std::move(batch));
    }
    scan.Finish();
    EXPECT_EQ(tags.size(), sources.size());
  }
}

// A stop while a large file is scanned in parts on every worker: each lets go at its next
// read, the parts not begun are passed over, and nothing more is delivered.
TEST(OrderedScanTest, StopWhileALargeFileIsInPartsEndsEveryPart) {
  testing::MemoryFileSystem memory;
  const NativeString small = VERIDUNE_NATIVE("small.exe");
  const NativeString large = VERIDUNE_NATIVE("disk.img");
  memory.files[small].bytes = testing::Concat(testing::Image(300), testing::Image(300));
  memory.files[large].bytes = testing::Filler(32 * kBlockSize);
  StopGate gate(memory, large, 1);
  const Signatures signatures;
  cli::ScanSettings settings;
  settings.jobs = 3;
  settings.split_from = kBlockSize;
  settings.part_size = 8 * kBlockSize;
  std::vector<NativeString> delivered;
  {
    std::unique_ptr<Scan> scan;
    scan = std::make_unique<Scan>(memory, signatures, settings, Keep, [&](Seen&& outcome) {
      delivered.push_back(outcome.path);
      gate.Stop(*scan);
    });
    scan->AddFile(small);
    scan->AddFile(large);
    scan->AddFile(small);
    scan->Finish();
    scan.reset();
  }
  EXPECT_EQ(delivered, std::vector<NativeString>{small});
  // Reads held at the gate were begun before the stop; of the 4 parts' 32 blocks, at most one
  // a worker slips past it.
  EXPECT_LE(gate.reads_after_stop, settings.jobs);
  EXPECT_LE(gate.reads, 2 * settings.jobs);
}

}  // namespace
}  // namespace veridune
