// Scans files on several threads and hands what a worker made of each back in the order the
// files were added, with notes kept in their place among them, so that the output is the same
// whatever the number of threads. A large file is scanned in parts on every thread at once,
// with the same outcome as a scan of it whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "cli/hash_beside_scan.h"
#include "decode/encoding.h"
#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "image/file_images.h"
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
  // --decode: the scan feeds the finders of encoded images (decode/), which need every byte
  // in order: a file is then never split either.
  bool decode = false;
};

// What a worker has of one file once its scan has ended, for the work that follows it there
// (OrderedScan's Work): all of it is the work's to take; what it leaves is let go after it.
struct ScannedFile {
  NativeString path;
  ScanResult scan;
  // The file its scan read, when the scan completed (else null); closed after the work unless
  // taken. The worker's block still holds what the scan left in it (BlockBuffer::Held).
  std::unique_ptr<ReadableFile> file;
  // Found by a walk: the folder that listed it and its name there, to open it again where it
  // was found.
  std::shared_ptr<const OpenFolder> folder;
  NativeString name;
  // With ScanSettings::hash: those taken beside the scan of a file found listed part way (none
  // for a file found listed only at its end: they are taken after), and why taking them failed.
  std::optional<FileHashes> hashes;
  SystemError hash_error;
  // With ScanSettings::decode, its scan complete: what the finders proposed, ascending.
  std::vector<decode::EncodedCandidate> encoded_candidates;
  // What AddOpenedFiles was given with it, for the work; else none.
  std::shared_ptr<const void> tag;
};

// A file already open (a piece of a disk image), of length bytes, reported under path; tag
// goes with it to the work (ScannedFile::tag).
struct OpenedFile {
  NativeString path;
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  std::shared_ptr<const void> tag;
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

// The scheduler, whatever a worker makes of a file: files are opened (ahead, by the adding
// thread, once it has waited), scanned (a large one in parts, FileInParts) and worked on by a
// pool of workers; what each produces is handed back in the order added. It holds what it
// hands as a Slot; OrderedScan<Item> below is its typed face.
class OrderedScanEngine {
 public:
  struct Slot {
    virtual ~Slot() = default;
  };
  // On the worker that scanned the file, with its block; not called once stopped.
  using Work = std::function<std::unique_ptr<Slot>(ScannedFile&, BlockBuffer&)>;
  using Deliver = std::function<void(std::unique_ptr<Slot>)>;
  using Tick = std::function<void(const ScanProgressInfo&)>;

  OrderedScanEngine(FileSystem& file_system, const Signatures& signatures,
                    const ScanSettings& settings, Work work, Deliver deliver, Tick tick);
  ~OrderedScanEngine();
  OrderedScanEngine(const OrderedScanEngine&) = delete;
  OrderedScanEngine& operator=(const OrderedScanEngine&) = delete;

  void AddFile(const NativeString& path, bool listing_says_plain_file);
  void AddFoundFile(const FoundFile& file);
  void AddNamedFile(const NativeString& path);
  // In the order given, under one hand-over: a disk's pieces come by the thousand.
  void AddOpenedFiles(std::vector<OpenedFile> files);
  void AddNote(std::unique_ptr<Slot> note);
  // A task that is no file (a folder's reading ahead of the walk), run by a worker before any
  // file; false, and never run, unless a worker is asleep for want of work.
  bool RunSoon(std::function<void()>& task);
  void Finish();
  void Stop();

 private:
  enum class Opening { kFound, kListedPlainFile, kNamed };
  // How much of a large file its scans have read, whole or in parts.
  struct FileProgress {
    std::uint64_t number;
    std::uint64_t length;
    std::atomic<std::uint64_t> done = 0;
  };
  struct LargeFile;
  struct Job {
    std::uint64_t number = 0;
    NativeString path;
    Opening opening = Opening::kFound;
    std::shared_ptr<LargeFile> large;  // a part of a file in parts: which one
    std::size_t part = 0;
    std::shared_ptr<const OpenFolder> folder;  // with name, when a walk found the file
    NativeString name;
    // Opened ahead by the adding thread (OpenAhead), with its length; else its worker opens it.
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    std::shared_ptr<const void> tag;  // AddOpenedFiles's
  };
  class Counting;
  // A file a worker is done with, held with the others of its batch until it hands them over.
  struct Finished {
    std::uint64_t number;
    std::unique_ptr<Slot> slot;  // none once stopped
  };
  using Batch = std::deque<Job>;

  void WorkerLoop();
  // Under the lock: a batch of jobs from the queue's front, at most kBatch and a fair share of
  // what is queued among the sleeping workers; a part of a large file alone.
  void TakeBatch(Batch* batch);
  // Under the lock: the files a worker finished, into the reorder buffer.
  void Publish(std::vector<Finished>& finished);
  // Before a long file: what the worker finished so far, and the jobs of its batch it has not
  // begun, handed back, so that neither waits for the long file.
  void HandBack(Batch& rest, std::vector<Finished>& finished);
  // Under the lock: wakes a sleeping worker for queued jobs, unless one woken has yet to take.
  void WakeOne();
  // Under the lock: whether a sleeper is worth waking for the jobs queued.
  bool MoreThanAwakeTake() const;
  // Opens the job's file for its scan; says why not.
  SystemError Open(Job& job, std::unique_ptr<ReadableFile>* file, std::uint64_t* length);
  // On the adding thread, before the job is queued: opens its file when the workers have
  // enough to do without waiting for this thread.
  void OpenAhead(Job& job);
  void ScanWhole(Job& job, BlockBuffer& block, HashBesideScan* hashing, Batch& rest,
                 std::vector<Finished>& finished);
  void ScanOnePart(LargeFile& large, std::size_t part, BlockBuffer& block,
                   std::vector<Finished>& finished);
  // The file's work, kept with the worker's other finished files.
  void Done(std::uint64_t number, ScannedFile scanned, BlockBuffer& block,
            std::vector<Finished>& finished);
  // A note (no jobs), or jobs in their order.
  void Add(std::unique_ptr<Slot> note, std::span<Job> jobs);
  // Under the lock: the jobs the adding thread held back, queued (dropped once stopped); false
  // when there were none to queue.
  bool QueueHeldBack();
  // Under the lock: an outcome or a note into the reorder buffer.
  void Place(std::uint64_t number, std::unique_ptr<Slot> slot);
  bool NextReady() const { return !ready_.empty() && ready_.front() != nullptr; }
  void DeliverReady(std::unique_lock<std::mutex>& lock, bool wait_for_next);
  ScanProgressInfo Progress();  // under the lock

  std::atomic<bool> stopped_ = false;  // read unlocked by the files the workers open
  FileSystem& file_system_;
  const Signatures& signatures_;
  const ScanSettings settings_;
  Work work_;
  Deliver deliver_;
  Tick tick_;
  std::size_t max_waiting_;
  std::atomic<std::uint64_t> bytes_read_ = 0;

  // Jobs go to the workers and their results come back in batches: a hand-over between
  // threads (a lock taken by two, a sleeper woken) costs about as much as a small file, and
  // one a file made 15 workers slower than 4 on a tree of small files.
  static constexpr std::size_t kBatch = 8;
  // A worker woken takes at least this many of the jobs queued (when there are so many), even
  // with many others asleep: a fair share of a few among fifteen would hand files over one by
  // one.
  static constexpr std::size_t kLeastShare = 4;
  // A file longer than this is handed back its batch's other jobs before it is scanned.
  static constexpr std::uint64_t kLongFile = 4 * kBlockSize;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::atomic<std::size_t> idle_workers_ = 0;  // asleep, waiting for jobs; changed under the lock
  bool wake_pending_ = false;                  // a worker woken has not yet taken its jobs
  std::atomic<std::size_t> long_scans_ = 0;    // workers scanning a file of kLongFile or more
  std::condition_variable outcome_ready_;
  std::deque<Job> jobs_;
  std::deque<std::function<void()>> tasks_;  // RunSoon's
  // The reorder buffer: the outcome of next_delivered_ and on, null until it is ready.
  std::deque<std::unique_ptr<Slot>> ready_;
  // The adding thread's own (so read by it without the lock): it adds and delivers.
  std::uint64_t next_added_ = 0;
  std::uint64_t next_delivered_ = 0;
  // Jobs added and not yet queued: the adding thread queues them kBatch at a time, under one
  // lock, unless a worker would wait for them.
  std::mutex held_mutex_;  // of held_back_: the adding thread's, but for a worker about to sleep
  std::vector<Job> held_back_;
  std::vector<std::unique_ptr<Slot>> delivering_;  // taken from ready_ to be delivered
  std::size_t unfinished_ = 0;                     // files added and not yet scanned
  // Whether the adding thread opens the files it adds: read by it without the lock.
  std::atomic<bool> opening_ahead_ = false;
  // Read without the lock by OpenAhead: how many jobs queued or in a worker's batch, not yet
  // begun, hold a file OpenAhead opened.
  std::atomic<std::size_t> opened_ahead_ = 0;
  // What the adding thread sleeps for, so that a worker wakes it only then: room for more
  // files (a batch of outcomes ready), or the next outcome in order.
  enum class Awaiting { kNothing, kRoom, kNext } awaiting_ = Awaiting::kNothing;
  ScanProgressInfo progress_;  // but its current file, under current_mutex_
  // The file most recently begun, apart from the lock of the hand-over.
  std::mutex current_mutex_;
  NativeString progress_current_;
  std::uint64_t current_number_ = 0;
  std::shared_ptr<FileProgress> current_file_;  // a large file's progress
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// Scans files on several threads and hands what a worker made of each (an Item) back in the
// order the files were added, with notes (Items too: a folder that failed) kept in their place
// among them.
template <typename Item>
class OrderedScan final : public ListingRunner {
 public:
  // On the worker that scanned the file, once its scan has ended, with the worker's block:
  // what is delivered of it. Not called once the scan is stopped.
  using Work = std::function<Item(ScannedFile&, BlockBuffer&)>;
  using Deliver = std::function<void(Item&&)>;
  using Tick = std::function<void(const ScanProgressInfo&)>;

  // deliver and tick are called on the thread that adds and finishes, never on a worker;
  // tick about ten times a second while that thread waits, and after each delivery.
  OrderedScan(FileSystem& file_system, const Signatures& signatures, const ScanSettings& settings,
              Work work, Deliver deliver, Tick tick = nullptr)
      : engine_(
            file_system, signatures, settings,
            [work = std::move(work)](ScannedFile& file, BlockBuffer& block) {
              return std::unique_ptr<OrderedScanEngine::Slot>(
                  std::make_unique<Held>(work(file, block)));
            },
            [deliver = std::move(deliver)](std::unique_ptr<OrderedScanEngine::Slot> slot) {
              deliver(std::move(static_cast<Held&>(*slot).item));
            },
            std::move(tick)) {}

  // A file found by its path; listing_says_plain_file: its folder's listing gave it as a plain
  // file.
  void AddFile(const NativeString& path, bool listing_says_plain_file = false) {
    engine_.AddFile(path, listing_says_plain_file);
  }
  // A file a walk found, opened by its name in the folder that listed it (OpenPlainFileIn),
  // which stays open until then.
  void AddFoundFile(const FoundFile& file) { engine_.AddFoundFile(file); }
  // A path the user named: a disk too is scanned (OpenNamedFile).
  void AddNamedFile(const NativeString& path) { engine_.AddNamedFile(path); }
  // Files already open, in their order (OpenedFile).
  void AddOpenedFiles(std::vector<OpenedFile> files) { engine_.AddOpenedFiles(std::move(files)); }
  void AddNote(Item note) { engine_.AddNote(std::make_unique<Held>(std::move(note))); }
  // A folder read ahead of the walk (Search::ReadAheadWith), by a worker that would otherwise
  // wait for files: the walk is then what holds the scan back.
  bool RunSoon(std::function<void()> task) override { return engine_.RunSoon(task); }
  // Waits until everything added has been delivered, or the scan was stopped.
  void Finish() { engine_.Finish(); }
  // Ends the scan early (its output cannot be written): no file not yet begun is scanned,
  // nothing more is delivered or added, and a file in a worker's hands fails at its next read.
  // May be called from deliver.
  void Stop() { engine_.Stop(); }

 private:
  struct Held final : OrderedScanEngine::Slot {
    explicit Held(Item held) : item(std::move(held)) {}
    Item item;
  };
  OrderedScanEngine engine_;
};

}  // namespace veridune::cli
