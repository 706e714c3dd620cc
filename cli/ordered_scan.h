// Scans files on several threads and hands the outcomes back in the order the files were
// added, with notes (a folder that failed) kept in their place among them, so that the output
// is the same whatever the number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/file_images.h"
#include "detect/scanner.h"
#include "platform/open_folder.h"
#include "search/walk.h"

namespace veridune::cli {

struct Outcome {
  enum class Kind { kScanned, kFolderFailed, kFolderIsCycle };
  Kind kind = Kind::kScanned;
  NativeString path;
  ScanResult scan;                   // kScanned
  std::optional<FileImages> images;  // kScanned, bound: the facts, when they could be read
  SystemError images_error;          // why they could not
  // kScanned: the file its scan read, kept open by AfterScan for more work at its delivery.
  std::unique_ptr<ReadableFile> file;
  // kScanned, found by a walk: the folder that listed it and its name there, to open it again
  // where it was found; AfterScan lets the folder go when nothing more will open it.
  std::shared_ptr<const OpenFolder> folder;
  NativeString name;
  SystemError error;  // kFolderFailed
};

struct ScanProgressInfo {
  std::int64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  NativeString current;  // the file most recently begun
};

class OrderedScan {
 public:
  using Deliver = std::function<void(Outcome&&)>;
  using Tick = std::function<void(const ScanProgressInfo&)>;
  // More work on a scanned file, on the worker that scanned it, with the worker's block and
  // the file its scan read (when the scan completed; else null). The file is closed after it
  // unless moved into the outcome.
  using AfterScan =
      std::function<void(Outcome&, std::unique_ptr<ReadableFile>& file, BlockBuffer& block)>;

  // deliver and tick are called on the thread that adds and finishes, never on a worker;
  // tick about ten times a second while that thread waits, and after each delivery.
  OrderedScan(FileSystem& file_system, const Signatures& signatures, int jobs, Deliver deliver,
              Tick tick = nullptr, AfterScan after_scan = nullptr);
  ~OrderedScan();
  OrderedScan(const OrderedScan&) = delete;
  OrderedScan& operator=(const OrderedScan&) = delete;

  // A path the user named, opened by its path (OpenPlainFile).
  void AddFile(const NativeString& path);
  // A file a walk found, opened by its name in the folder that listed it (OpenPlainFileIn),
  // which stays open until then; the outcome is told by its path.
  void AddFoundFile(const FoundFile& file);
  void AddNote(Outcome note);
  // Waits until everything added has been delivered, or the scan was stopped.
  void Finish();
  // Ends the scan early (its output cannot be written): no file not yet begun is scanned,
  // nothing more is delivered or added, and a file in a worker's hands fails at its next read.
  // May be called from deliver.
  void Stop();

 private:
  void Work();
  struct Job {
    std::uint64_t number;
    NativeString path;
    std::shared_ptr<const OpenFolder> folder;  // with name, when a walk found the file
    NativeString name;
    bool listing_says_plain_file;
  };
  void Add(Outcome outcome, std::optional<Job> job);
  void DeliverReady(std::unique_lock<std::mutex>& lock, bool wait_for_next);

  std::atomic<bool> stopped_ = false;  // read unlocked by the files the workers open
  FileSystem& file_system_;
  const Signatures& signatures_;
  Deliver deliver_;
  Tick tick_;
  AfterScan after_scan_;
  std::size_t max_waiting_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable outcome_ready_;
  std::deque<Job> jobs_;
  std::map<std::uint64_t, Outcome> done_;  // the reorder buffer
  std::uint64_t next_added_ = 0;
  std::uint64_t next_delivered_ = 0;
  std::size_t unfinished_ = 0;  // files added and not yet scanned
  // What the adding thread sleeps for, so that a worker wakes it only then: room for more
  // files (a batch of outcomes ready), or the next outcome in order.
  enum class Awaiting { kNothing, kRoom, kNext } awaiting_ = Awaiting::kNothing;
  ScanProgressInfo progress_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace veridune::cli
