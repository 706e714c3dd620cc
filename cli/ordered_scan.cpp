#include "cli/ordered_scan.h"

#include <chrono>

namespace veridune::cli {
namespace {

SystemError Stopped() { return {ErrorKind::kOther, "the scan was stopped"}; }

// What the workers read through: once the scan is stopped every read fails, so that a worker
// in the middle of a long file (its scan or its hashes) lets go of it at its next block.
class StoppableFile final : public ReadableFile {
 public:
  StoppableFile(std::unique_ptr<ReadableFile> file, const std::atomic<bool>& stopped)
      : file_(std::move(file)), stopped_(stopped) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    return stopped_ ? Stopped() : file_->ReadAt(offset, buffer, n, got);
  }
  SystemError Length(std::uint64_t* length) override { return file_->Length(length); }

 private:
  std::unique_ptr<ReadableFile> file_;
  const std::atomic<bool>& stopped_;
};

}  // namespace

OrderedScan::OrderedScan(FileSystem& file_system, const Signatures& signatures, int jobs,
                         Deliver deliver, Tick tick, AfterScan after_scan)
    : file_system_(file_system),
      signatures_(signatures),
      deliver_(std::move(deliver)),
      tick_(std::move(tick)),
      after_scan_(std::move(after_scan)),
      // Enough files ahead to keep every thread busy behind a slow one, and the adding thread
      // woken once for many files (a wake-up costs about as much as a small file); few enough
      // that the outcomes held back stay small.
      max_waiting_(static_cast<std::size_t>(jobs) * 64) {
  for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { Work(); });
}

OrderedScan::~OrderedScan() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void OrderedScan::AddFile(const NativeString& path) { Add({}, Job{0, path, nullptr, {}, false}); }

void OrderedScan::AddFoundFile(const FoundFile& file) {
  Add({}, Job{0, file.path, file.folder, file.name, file.listing_says_plain_file});
}

void OrderedScan::AddNote(Outcome note) { Add(std::move(note), std::nullopt); }

void OrderedScan::Add(Outcome outcome, std::optional<Job> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return;
  const std::uint64_t number = next_added_++;
  if (job) {
    job->number = number;
    jobs_.push_back(std::move(*job));
    ++unfinished_;
    work_ready_.notify_one();
  } else {
    done_.emplace(number, std::move(outcome));
  }
  DeliverReady(lock, false);
  if (!stopped_ && next_added_ - next_delivered_ > max_waiting_) {
    // Full: sleep until half the files are scanned and deliver them together, rather than
    // wake for every file.
    while (unfinished_ > max_waiting_ / 2) {
      awaiting_ = Awaiting::kRoom;
      const bool woken = outcome_ready_.wait_for(lock, std::chrono::milliseconds(100)) ==
                         std::cv_status::no_timeout;
      awaiting_ = Awaiting::kNothing;
      if (!woken && tick_ && unfinished_ > max_waiting_ / 2) {
        const ScanProgressInfo progress = progress_;
        lock.unlock();
        tick_(progress);
        lock.lock();
      }
    }
    DeliverReady(lock, false);
    while (!stopped_ && next_added_ - next_delivered_ > max_waiting_) DeliverReady(lock, true);
  }
}

void OrderedScan::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_ && next_delivered_ < next_added_) DeliverReady(lock, true);
}

void OrderedScan::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  unfinished_ -= jobs_.size();
  jobs_.clear();
  done_.clear();
}

void OrderedScan::DeliverReady(std::unique_lock<std::mutex>& lock, bool wait_for_next) {
  if (wait_for_next && done_.count(next_delivered_) == 0) {
    awaiting_ = Awaiting::kNext;
    outcome_ready_.wait_for(lock, std::chrono::milliseconds(100));
    awaiting_ = Awaiting::kNothing;
    if (tick_ && done_.count(next_delivered_) == 0) {
      const ScanProgressInfo progress = progress_;
      lock.unlock();
      tick_(progress);
      lock.lock();
    }
  }
  for (auto found = done_.find(next_delivered_); found != done_.end();
       found = done_.find(next_delivered_)) {
    Outcome outcome = std::move(found->second);
    done_.erase(found);
    ++next_delivered_;
    const ScanProgressInfo progress = progress_;
    lock.unlock();
    deliver_(std::move(outcome));
    if (tick_ && !stopped_) tick_(progress);
    lock.lock();
  }
}

void OrderedScan::Work() {
  BlockBuffer block;  // this worker's, from file to file
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    progress_.current = job.path;
    lock.unlock();
    const std::uint64_t number = job.number;
    Outcome outcome;
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    const SystemError not_opened =
        job.folder
            ? OpenPlainFileIn(*job.folder, job.name, job.listing_says_plain_file, &file, &length)
            : OpenPlainFile(file_system_, job.path, false, &file, &length);
    if (not_opened.ok()) file = std::make_unique<StoppableFile>(std::move(file), stopped_);
    outcome.scan = not_opened.ok() ? ScanFile(*file, length, signatures_, block)
                                   : ScanResult::NotOpened(not_opened);
    outcome.path = std::move(job.path);
    outcome.folder = std::move(job.folder);
    outcome.name = std::move(job.name);
    if (outcome.scan.end != ScanEnd::kComplete) file.reset();
    if (after_scan_ && !stopped_) after_scan_(outcome, file, block);
    file.reset();
    lock.lock();
    if (stopped_) {
      --unfinished_;
      continue;
    }
    ++progress_.files_done;
    progress_.bytes_done += outcome.scan.length;
    done_.emplace(number, std::move(outcome));
    --unfinished_;
    if ((awaiting_ == Awaiting::kRoom && unfinished_ <= max_waiting_ / 2) ||
        (awaiting_ == Awaiting::kNext && number == next_delivered_)) {
      outcome_ready_.notify_one();
    }
  }
}

}  // namespace veridune::cli
