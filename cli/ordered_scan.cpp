#include "cli/ordered_scan.h"

#include <algorithm>
#include <chrono>

namespace veridune::cli {

OrderedScanEngine::OrderedScanEngine(FileSystem& file_system, const Signatures& signatures,
                                     const ScanSettings& settings, Work work, Deliver deliver,
                                     Tick tick)
    : file_system_(file_system),
      signatures_(signatures),
      settings_(settings),
      work_(std::move(work)),
      deliver_(std::move(deliver)),
      tick_(std::move(tick)),
      // Enough files ahead to keep every thread busy behind a slow one, and the adding thread
      // woken once for many files (a wake-up costs about as much as a small file); few enough
      // that the outcomes held back stay small.
      max_waiting_(static_cast<std::size_t>(settings.jobs) * 64) {
  for (int i = 0; i < settings.jobs; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

OrderedScanEngine::~OrderedScanEngine() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void OrderedScanEngine::AddFile(const NativeString& path, bool listing_says_plain_file) {
  Job job;
  job.path = path;
  job.opening = listing_says_plain_file ? Opening::kListedPlainFile : Opening::kFound;
  Add(nullptr, {&job, 1});
}

void OrderedScanEngine::AddFoundFile(const FoundFile& file) {
  Job job;
  job.path = file.path;
  job.opening = file.listing_says_plain_file ? Opening::kListedPlainFile : Opening::kFound;
  job.folder = file.folder;
  job.name = file.name;
  Add(nullptr, {&job, 1});
}

void OrderedScanEngine::AddNamedFile(const NativeString& path) {
  Job job;
  job.path = path;
  job.opening = Opening::kNamed;
  Add(nullptr, {&job, 1});
}

void OrderedScanEngine::AddOpenedFiles(std::vector<OpenedFile> files) {
  std::vector<Job> jobs(files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    jobs[k].path = std::move(files[k].path);
    jobs[k].file = std::move(files[k].file);
    jobs[k].length = files[k].length;
    jobs[k].tag = std::move(files[k].tag);
  }
  if (!jobs.empty()) Add(nullptr, jobs);
}

void OrderedScanEngine::AddNote(std::unique_ptr<Slot> note) { Add(std::move(note), {}); }

SystemError OrderedScanEngine::Open(Job& job, std::unique_ptr<ReadableFile>* file,
                                    std::uint64_t* length) {
  const bool listed_plain_file = job.opening == Opening::kListedPlainFile;
  return job.opening == Opening::kNamed ? OpenNamedFile(file_system_, job.path, file, length)
         : job.folder ? OpenPlainFileIn(*job.folder, job.name, listed_plain_file, file, length)
                      : OpenPlainFile(file_system_, job.path, listed_plain_file, file, length);
}

// Opening a file (its name looked up, a plain file made sure of, its length taken) cost a
// worker about as much as reading a small file from the page cache. Once the adding thread
// has had to wait for room, it has time to spare, and it opens the files it adds until it
// finds the workers with none waiting: on the 20,000-file tree one worker took 0.40 s instead
// of 0.46 s, two 0.26 s instead of 0.28 s. Where the workers take the files as fast as this
// thread brings them, it never waits, and they open their own: opening every file here made
// four workers take 0.32 s instead of 0.17 s, this thread then the slowest. A file that fails
// to open here is left to its worker, so that its error is the one a worker's opening gives.
void OrderedScanEngine::OpenAhead(Job& job) {
  if (job.file || stopped_ || !opening_ahead_ ||
      opened_ahead_.load(std::memory_order_relaxed) >= kMostOpenedAhead) {
    return;
  }
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  if (Open(job, &file, &length).ok()) {
    job.file = std::move(file);
    job.length = length;
  }
}

void OrderedScanEngine::Add(std::unique_ptr<Slot> note, std::span<Job> jobs) {
  if (!jobs.empty()) {
    for (Job& job : jobs) OpenAhead(job);
    if (stopped_) return;
    for (Job& job : jobs) {
      job.number = next_added_++;
      if (job.file) ++opened_ahead_;
    }
    bool batch_ready;
    {
      std::lock_guard<std::mutex> held(held_mutex_);
      for (Job& job : jobs) held_back_.push_back(std::move(job));
      batch_ready = held_back_.size() >= kBatch;
    }
    // Held back until a batch is ready while a worker is busy: it takes them before it sleeps.
    // Queued at once when none would: every one sleeps, or scans a long file.
    if (!batch_ready && idle_workers_ + long_scans_ < workers_.size() &&
        next_added_ - next_delivered_ <= max_waiting_) {
      return;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  QueueHeldBack();
  if (stopped_) return;
  if (note) Place(next_added_++, std::move(note));
  DeliverReady(lock, false);
  if (!stopped_ && next_added_ - next_delivered_ > max_waiting_) {
    // Full: sleep until half the files are scanned and deliver them together, rather than
    // wake for every file.
    if (idle_workers_ > 0) work_ready_.notify_all();
    while (unfinished_ > max_waiting_ / 2) {
      opening_ahead_ = true;  // this thread has time to spare
      awaiting_ = Awaiting::kRoom;
      const bool woken = outcome_ready_.wait_for(lock, std::chrono::milliseconds(100)) ==
                         std::cv_status::no_timeout;
      awaiting_ = Awaiting::kNothing;
      if (!woken && tick_ && unfinished_ > max_waiting_ / 2) {
        const ScanProgressInfo progress = Progress();
        lock.unlock();
        tick_(progress);
        lock.lock();
      }
    }
    DeliverReady(lock, false);
    while (!stopped_ && next_added_ - next_delivered_ > max_waiting_) DeliverReady(lock, true);
  }
}

bool OrderedScanEngine::QueueHeldBack() {
  std::lock_guard<std::mutex> held(held_mutex_);
  if (held_back_.empty()) return false;
  if (stopped_) {
    for (const Job& job : held_back_) {
      if (job.file) --opened_ahead_;
    }
    held_back_.clear();
    return false;
  }
  // The workers wait for this thread: it no longer opens their files for them.
  if (jobs_.empty()) opening_ahead_ = false;
  for (Job& job : held_back_) jobs_.push_back(std::move(job));
  unfinished_ += held_back_.size();
  held_back_.clear();
  if (MoreThanAwakeTake()) WakeOne();
  return true;
}

void OrderedScanEngine::Place(std::uint64_t number, std::unique_ptr<Slot> slot) {
  const std::size_t at = static_cast<std::size_t>(number - next_delivered_);
  if (ready_.size() <= at) ready_.resize(at + 1);
  ready_[at] = std::move(slot);
}

bool OrderedScanEngine::RunSoon(std::function<void()>& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  QueueHeldBack();
  if (stopped_ || idle_workers_ <= tasks_.size()) return false;
  tasks_.push_back(std::move(task));
  work_ready_.notify_one();
  return true;
}

void OrderedScanEngine::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  QueueHeldBack();
  if (idle_workers_ > 0) work_ready_.notify_all();
  while (!stopped_ && next_delivered_ < next_added_) DeliverReady(lock, true);
}

void OrderedScanEngine::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  // Parts of a file in work stay queued: their worker passes them over, and the last ends it.
  std::deque<Job> parts;
  for (Job& job : jobs_) {
    if (job.large) {
      parts.push_back(std::move(job));
    } else {
      --unfinished_;
      if (job.file) --opened_ahead_;
    }
  }
  jobs_ = std::move(parts);
  tasks_.clear();  // the walk reads what it still needs itself
  ready_.clear();
}

ScanProgressInfo OrderedScanEngine::Progress() {
  ScanProgressInfo progress = progress_;
  progress.bytes_done = bytes_read_;
  std::lock_guard<std::mutex> current(current_mutex_);
  progress.current = progress_current_;
  if (current_file_ && current_file_->number == current_number_) {
    progress.current_length = current_file_->length;
    progress.current_done = std::min(current_file_->length, current_file_->done.load());
  }
  return progress;
}

void OrderedScanEngine::DeliverReady(std::unique_lock<std::mutex>& lock, bool wait_for_next) {
  if (wait_for_next && !NextReady()) {
    awaiting_ = Awaiting::kNext;
    outcome_ready_.wait_for(lock, std::chrono::milliseconds(100));
    awaiting_ = Awaiting::kNothing;
    if (tick_ && !NextReady()) {
      const ScanProgressInfo progress = Progress();
      lock.unlock();
      tick_(progress);
      lock.lock();
    }
  }
  // Every outcome ready in order, taken under one lock and delivered outside it.
  while (NextReady()) {
    delivering_.push_back(std::move(ready_.front()));
    ready_.pop_front();
    ++next_delivered_;
  }
  if (delivering_.empty()) return;
  const ScanProgressInfo progress = Progress();
  lock.unlock();
  for (std::unique_ptr<Slot>& slot : delivering_) {
    if (stopped_) break;  // by a delivery: nothing more is delivered
    deliver_(std::move(slot));
    if (tick_ && !stopped_) tick_(progress);
  }
  delivering_.clear();
  lock.lock();
}

void OrderedScanEngine::WorkerLoop() {
  BlockBuffer block;  // this worker's, from file to file
  std::unique_ptr<HashBesideScan> hashing;
  if (settings_.hash) hashing = std::make_unique<HashBesideScan>(block.block_size());
  Batch batch;
  std::vector<Finished> finished;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    Publish(finished);
    while (jobs_.empty() && tasks_.empty()) {
      if (closing_) return;
      // Counted asleep before it looks at the jobs held back: the adding thread, which holds
      // them back only while no worker would wait, then either sees it counted or has them
      // taken here.
      ++idle_workers_;
      if (QueueHeldBack()) {
        --idle_workers_;
        continue;
      }
      work_ready_.wait(lock);
      --idle_workers_;
      wake_pending_ = false;
    }
    if (!tasks_.empty()) {
      const std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    TakeBatch(&batch);
    lock.unlock();
    while (!batch.empty()) {
      Job job = std::move(batch.front());
      batch.pop_front();
      // Opened ahead, it waited until now: the bound on those counts the batch's too.
      if (job.file) --opened_ahead_;
      if (job.large) {
        ScanOnePart(*job.large, job.part, block, finished);
      } else if (stopped_) {
        finished.push_back({job.number, nullptr});
      } else {
        ScanWhole(job, block, hashing.get(), batch, finished);
      }
    }
    lock.lock();
  }
}

void OrderedScanEngine::TakeBatch(Batch* batch) {
  const std::size_t share =
      std::clamp<std::size_t>(jobs_.size() / (idle_workers_ + 1), kLeastShare, kBatch);
  do {
    batch->push_back(std::move(jobs_.front()));
    jobs_.pop_front();
  } while (!batch->front().large && batch->size() < share && !jobs_.empty() &&
           !jobs_.front().large);
  if (MoreThanAwakeTake()) WakeOne();
}

// A wake-up costs the waker about as much as a small file (under a hypervisor, a call to it),
// so a sleeper is woken only for jobs the workers awake would not soon take: more than a batch
// each for those on small files, or any job when every one sleeps or scans a long file. A walk
// that cannot feed every worker so keeps as few awake as it can feed.
bool OrderedScanEngine::MoreThanAwakeTake() const {
  const std::size_t busy_elsewise = idle_workers_ + long_scans_;
  const std::size_t awake = busy_elsewise < workers_.size() ? workers_.size() - busy_elsewise : 0;
  return jobs_.size() > kBatch * awake;
}

void OrderedScanEngine::WakeOne() {
  if (idle_workers_ == 0 || wake_pending_) return;
  wake_pending_ = true;
  work_ready_.notify_one();
}

void OrderedScanEngine::Publish(std::vector<Finished>& finished) {
  if (finished.empty()) return;
  bool next_ready = false;
  for (Finished& file : finished) {
    --unfinished_;
    if (stopped_) continue;
    ++progress_.files_done;
    next_ready = next_ready || file.number == next_delivered_;
    Place(file.number, std::move(file.slot));
  }
  finished.clear();
  if ((awaiting_ == Awaiting::kRoom && unfinished_ <= max_waiting_ / 2) ||
      (awaiting_ == Awaiting::kNext && next_ready)) {
    outcome_ready_.notify_one();
  }
}

void OrderedScanEngine::HandBack(Batch& rest, std::vector<Finished>& finished) {
  if (rest.empty() && finished.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Publish(finished);
  if (rest.empty()) return;
  if (stopped_) {
    for (Job& job : rest) {
      if (job.file) --opened_ahead_;
      finished.push_back({job.number, nullptr});
    }
  } else {
    for (auto job = rest.rbegin(); job != rest.rend(); ++job) jobs_.push_front(std::move(*job));
    WakeOne();
  }
  rest.clear();
}

}  // namespace veridune::cli
