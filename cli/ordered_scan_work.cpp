// The workers' side of the ordered scan: a job opened, scanned whole or in parts (with its
// hashes beside, when asked), and what the work makes of it handed over for delivery.
#include <memory>
#include <optional>

#include "cli/file_in_parts.h"
#include "cli/ordered_scan.h"
#include "decode/encoded_images.h"
#include "detect/stoppable_file.h"

namespace veridune::cli {
namespace {

// Why every read of a worker's file fails once the scan is stopped: a worker in the middle of
// a long file (its scan or its hashes) lets go of it at its next block.
constexpr char kStopped[] = "the scan was stopped";

}  // namespace

// A large file scanned in parts by several workers at once: what its delivery needs besides.
struct OrderedScanEngine::LargeFile {
  LargeFile(std::unique_ptr<ReadableFile> file, std::uint64_t length, std::uint64_t part_size,
            bool decode)
      : parts(std::move(file), length, part_size, decode) {}
  std::uint64_t number = 0;
  NativeString path;
  std::shared_ptr<const OpenFolder> folder;  // with name, when a walk found the file
  NativeString name;
  std::shared_ptr<FileProgress> progress;
  std::shared_ptr<const void> tag;
  FileInParts parts;
};

// Counts the bytes each scan reads, for the progress line, and hands every block on to the
// hashing, if any.
class OrderedScanEngine::Counting final : public ScanObserver {
 public:
  Counting(std::atomic<std::uint64_t>& total, FileProgress* file, ScanObserver* next)
      : total_(total), file_(file), next_(next) {}
  std::uint8_t* NextBlock(std::size_t n) override {
    return next_ != nullptr ? next_->NextBlock(n) : nullptr;
  }
  void BlockScanned(const std::uint8_t* block, std::uint64_t position, std::size_t n,
                    std::uint64_t examined_end,
                    const std::vector<std::uint64_t>& headers) override {
    total_ += n;
    if (file_ != nullptr) file_->done += n;
    if (next_ != nullptr) next_->BlockScanned(block, position, n, examined_end, headers);
  }

 private:
  std::atomic<std::uint64_t>& total_;
  FileProgress* file_;
  ScanObserver* next_;
};

void OrderedScanEngine::ScanWhole(Job& job, BlockBuffer& block, HashBesideScan* hashing,
                                  Batch& rest, std::vector<Finished>& finished) {
  {
    std::lock_guard<std::mutex> lock(current_mutex_);
    progress_current_ = job.path;
    current_number_ = job.number;
  }
  ScannedFile scanned;
  std::unique_ptr<ReadableFile> file = std::move(job.file);
  std::uint64_t length = job.length;
  const SystemError not_opened = file ? SystemError() : Open(job, &file, &length);
  scanned.path = std::move(job.path);
  scanned.folder = std::move(job.folder);
  scanned.name = std::move(job.name);
  scanned.tag = std::move(job.tag);
  if (not_opened.failed()) {
    scanned.scan = ScanResult::NotOpened(not_opened);
    Done(job.number, std::move(scanned), block, finished);
    return;
  }
  // Counted while it lasts, so that the adding thread wakes a sleeper for any file then.
  struct LongScan {
    std::atomic<std::size_t>* count;
    ~LongScan() {
      if (count != nullptr) --*count;
    }
  } long_scan{nullptr};
  if (length > kLongFile) {
    HandBack(rest, finished);
    long_scan.count = &long_scans_;
    ++long_scans_;
  }
  file = std::make_unique<StoppableFile>(std::move(file), stopped_, kStopped);
  std::shared_ptr<FileProgress> progress;
  if (length >= settings_.split_from) {
    progress = std::make_shared<FileProgress>();
    progress->number = job.number;
    progress->length = length;
    std::lock_guard<std::mutex> lock(current_mutex_);
    current_file_ = progress;
  }
  if (settings_.jobs > 1 && !settings_.hash && settings_.part_size > 0 &&
      length >= settings_.split_from && length > settings_.part_size) {
    // Every worker takes a part before any other file; this one the first.
    auto large =
        std::make_shared<LargeFile>(std::move(file), length, settings_.part_size, settings_.decode);
    large->number = job.number;
    large->path = std::move(scanned.path);
    large->folder = std::move(scanned.folder);
    large->name = std::move(scanned.name);
    large->progress = progress;
    large->tag = std::move(scanned.tag);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t part = large->parts.part_count(); part-- > 1;) {
        Job part_job;
        part_job.number = large->number;
        part_job.large = large;
        part_job.part = part;
        jobs_.push_front(std::move(part_job));
      }
    }
    work_ready_.notify_all();
    ScanOnePart(*large, 0, block, finished);
    return;
  }
  // With --decode the finders see every block before the hashing does.
  std::optional<decode::EncodedFinders> finders;
  if (settings_.decode) finders.emplace(signatures_, hashing);
  Counting counting(bytes_read_, progress.get(), finders ? finders->observer() : hashing);
  if (hashing != nullptr) hashing->BeginFile(*file, length);
  scanned.scan = ScanFile(*file, length, signatures_, block, nullptr, &counting);
  if (finders && scanned.scan.end == ScanEnd::kComplete) {
    finders->Finish(length, &scanned.encoded_candidates);
  }
  if (hashing != nullptr) {
    if (scanned.scan.end == ScanEnd::kComplete) {
      scanned.hashes = hashing->EndFile(&scanned.hash_error);
    } else {
      hashing->AbandonFile();
    }
  }
  scanned.file = std::move(file);
  Done(job.number, std::move(scanned), block, finished);
}

void OrderedScanEngine::ScanOnePart(LargeFile& large, std::size_t part, BlockBuffer& block,
                                    std::vector<Finished>& finished) {
  Counting counting(bytes_read_, large.progress.get(), nullptr);
  if (!large.parts.ScanOne(part, signatures_, block, &counting, stopped_)) return;
  // The last part to end ends the file, here.
  ScannedFile scanned;
  scanned.path = large.path;
  scanned.folder = std::move(large.folder);
  scanned.name = large.name;
  scanned.tag = std::move(large.tag);
  Counting whole(bytes_read_, nullptr, nullptr);
  scanned.scan = large.parts.End(signatures_, block, &whole, stopped_,
                                 {ErrorKind::kOther, kStopped}, &scanned.encoded_candidates);
  scanned.file = large.parts.TakeFile();
  Done(large.number, std::move(scanned), block, finished);
}

void OrderedScanEngine::Done(std::uint64_t number, ScannedFile scanned, BlockBuffer& block,
                             std::vector<Finished>& finished) {
  if (scanned.scan.end != ScanEnd::kComplete) scanned.file.reset();
  std::unique_ptr<Slot> slot;
  if (!stopped_) slot = work_(scanned, block);
  scanned = ScannedFile();  // what the work left is let go before the file is delivered
  finished.push_back({number, std::move(slot)});
}

}  // namespace veridune::cli
