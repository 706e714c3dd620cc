/*
 * Passes the scan's progress to a worker thread that gives WillRead hints step by step. The scan's
 * calls change the shared state under mutex_, and changed_ wakes whichever side waits. EndFile
 * must come before the file goes away.
 */
#include "cli/read_ahead.h"

#include <algorithm>

namespace veridune::cli {

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::BeginFile(ReadableFile& file, std::uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = &file;
    length_ = length;
    scanned_ = 0;
    hinted_ = 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  }
  changed_.notify_all();
}

void ReadAhead::Scanned(std::uint64_t end) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scanned_ = end;
    if (!StepInReach()) return;  // the thread woken once for many blocks
  }
  changed_.notify_all();
}

void ReadAhead::EndFile() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Cleared before the wait, so that StepInReach turns false and no further hint starts.
  file_ = nullptr;
  changed_.wait(lock, [this] { return !hinting_; });
}

// What the scan has read already needs no hint.
std::uint64_t ReadAhead::NextHint() const { return std::max(hinted_, scanned_); }

bool ReadAhead::StepInReach() const {
  if (file_ == nullptr || NextHint() >= length_) return false;
  // With 8 MiB steps and a 32 MiB distance, a scan at 0 gets four hints; the fifth, ending at 40
  // MiB, waits until scanned_ reaches 8 MiB.
  return std::min(NextHint() + kReadAheadStep, length_) <= scanned_ + kReadAheadDistance;
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || StepInReach(); });
    if (closing_) return;
    const std::uint64_t from = NextHint();
    const std::uint64_t n = std::min(kReadAheadStep, length_ - from);
    hinted_ = from + n;
    ReadableFile* file = file_;
    hinting_ = true;
    // EndFile may null file_ from here on, hence the local copy; hinting_ holds EndFile back until
    // WillRead returns.
    lock.unlock();
    file->WillRead(from, n);
    lock.lock();
    hinting_ = false;
    changed_.notify_all();  // EndFile may be waiting
  }
}

}  // namespace veridune::cli
