// Scans files on several threads and hands the outcomes back in the order the files were
// added, with notes (a folder that failed) kept in their place among them, so that the output
// is the same whatever the number of threads. A large file is scanned in parts on every
// thread at once, with the same outcome as a scan of it whole.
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

#include "cli/hash_beside_scan.h"
#include "detect/block_buffer.h"
#include "detect/bound_file.h"
#include "detect/file_images.h"
#include "detect/scanner.h"
#include "detect/signature_check.h"
#include "platform/open_folder.h"
#include "search/walk.h"

namespace veridune::cli {

// A part of a large file scanned on its own: 16 MiB, a few milliseconds of a core from the
// page cache, so that what a part costs besides its bytes (a handle, a place in the queue, the
// ten KiB read past its end for a header cut by its edge) is lost in it, and small enough that
// the last parts of a file keep every core busy to its end.
inline constexpr std::uint64_t kPartSize = 16ull << 20;
// At most this many files opened ahead by the adding thread wait for their workers: a bound
// on the descriptors held besides the walk's own.
inline constexpr std::size_t kMostOpenedAhead = 64;
// Files from 64 MiB on are split: four parts at least, for two to four cores. A smaller file
// takes a core for about 10 ms, less than a second core would save of it in a walk that keeps
// every core busy with other files anyway.
inline constexpr std::uint64_t kSplitFrom = 64ull << 20;

struct ScanSettings {
  int jobs = 1;
  // --hash: a listed file's hashes, taken beside its scan (cli/hash_beside_scan.h). A file is
  // then never split: its hash is one stream, slower than the scan, that a second core
  // scanning would only wait for.
  bool hash = false;
  // With more than one job, a file of split_from bytes or more is scanned in parts of
  // part_size bytes. Tests take small ones, so that every edge happens.
  std::uint64_t split_from = kSplitFrom;
  std::uint64_t part_size = kPartSize;
};

struct Outcome {
  enum class Kind { kScanned, kFolderFailed, kFolderIsCycle };
  Kind kind = Kind::kScanned;
  NativeString path;
  ScanResult scan;  // kScanned
  // With hashes asked for: those taken beside the scan of a file found listed part way
  // (none for a file found listed only at its end: they are taken after), and why taking
  // them failed.
  std::optional<FileHashes> hashes;
  SystemError hash_error;
  // kScanned, bound, its scan complete: what AfterScan read of it.
  std::optional<BoundFileReport> read;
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
  std::uint64_t bytes_done = 0;  // read by the scans so far
  NativeString current;          // the file most recently begun
  // A large one (ScanSettings::split_from or more): its length and how much of it is scanned,
  // whether whole or in parts; 0 for another.
  std::uint64_t current_length = 0;
  std::uint64_t current_done = 0;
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
  OrderedScan(FileSystem& file_system, const Signatures& signatures, const ScanSettings& settings,
              Deliver deliver, Tick tick = nullptr, AfterScan after_scan = nullptr);
  OrderedScan(FileSystem& file_system, const Signatures& signatures, int jobs, Deliver deliver,
              Tick tick = nullptr, AfterScan after_scan = nullptr)
      : OrderedScan(file_system, signatures, ScanSettings{.jobs = jobs}, std::move(deliver),
                    std::move(tick), std::move(after_scan)) {}
  ~OrderedScan();
  OrderedScan(const OrderedScan&) = delete;
  OrderedScan& operator=(const OrderedScan&) = delete;

  // A file found by its path; listing_says_plain_file: its folder's listing gave it as a plain
  // file.
  void AddFile(const NativeString& path, bool listing_says_plain_file = false);
  // A file a walk found, opened by its name in the folder that listed it (OpenPlainFileIn),
  // which stays open until then; the outcome is told by its path.
  void AddFoundFile(const FoundFile& file);
  // A path the user named: a disk too is scanned (OpenNamedFile).
  void AddNamedFile(const NativeString& path);
  void AddNote(Outcome note);
  // Waits until everything added has been delivered, or the scan was stopped.
  void Finish();
  // Ends the scan early (its output cannot be written): no file not yet begun is scanned,
  // nothing more is delivered or added, and a file in a worker's hands fails at its next read.
  // May be called from deliver.
  void Stop();

 private:
  enum class Opening { kFound, kListedPlainFile, kNamed };
  struct FileProgress;
  struct SplitFile;
  struct Job {
    std::uint64_t number;
    NativeString path;
    Opening opening;
    std::shared_ptr<SplitFile> split;  // a part of a split file: which one
    std::size_t part = 0;
    std::shared_ptr<const OpenFolder> folder;  // with name, when a walk found the file
    NativeString name;
    // Opened ahead by the adding thread (OpenAhead), with its length; else its worker opens it.
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
  };
  class Counting;

  void Work();
  // Opens the job's file for its scan; says why not.
  SystemError Open(Job& job, std::unique_ptr<ReadableFile>* file, std::uint64_t* length);
  // On the adding thread, before the job is queued: opens its file when the workers have
  // enough to do without waiting for this thread.
  void OpenAhead(Job& job);
  void ScanWhole(Job& job, BlockBuffer& block, HashBesideScan* hashing);
  void ScanOnePart(SplitFile& split, std::size_t part, BlockBuffer& block);
  // The file's outcome, with what comes after its scan, for delivery.
  void Done(std::uint64_t number, Outcome outcome, std::unique_ptr<ReadableFile> file,
            BlockBuffer& block);
  void Add(Outcome outcome, std::optional<Job> job);
  void DeliverReady(std::unique_lock<std::mutex>& lock, bool wait_for_next);
  ScanProgressInfo Progress() const;  // under the lock

  std::atomic<bool> stopped_ = false;  // read unlocked by the files the workers open
  FileSystem& file_system_;
  const Signatures& signatures_;
  const ScanSettings settings_;
  Deliver deliver_;
  Tick tick_;
  AfterScan after_scan_;
  std::size_t max_waiting_;
  std::atomic<std::uint64_t> bytes_read_ = 0;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable outcome_ready_;
  std::deque<Job> jobs_;
  std::map<std::uint64_t, Outcome> done_;  // the reorder buffer
  std::uint64_t next_added_ = 0;
  std::uint64_t next_delivered_ = 0;
  std::size_t unfinished_ = 0;  // files added and not yet scanned
  bool opening_ahead_ = false;  // the adding thread's own: it opens the files it adds
  // Changed under the lock, read without it by OpenAhead: how many of the jobs queued hold a
  // file OpenAhead opened.
  std::atomic<std::size_t> opened_ahead_ = 0;
  // What the adding thread sleeps for, so that a worker wakes it only then: room for more
  // files (a batch of outcomes ready), or the next outcome in order.
  enum class Awaiting { kNothing, kRoom, kNext } awaiting_ = Awaiting::kNothing;
  ScanProgressInfo progress_;
  std::uint64_t current_number_ = 0;            // of the file most recently begun
  std::shared_ptr<FileProgress> current_file_;  // a large file's progress
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace veridune::cli
