/*
 * Hashes a file while it is being scanned, on two threads fed through a ring of buffers. The
 * scanning thread begins a file, then for each block takes a buffer and reports what it scanned,
 * and finally ends or abandons the file. Each report queues the block, marks the new headers'
 * ranges and then raises the limit up to which the threads may hash. Queue, marks, limit and
 * progress are shared under mutex_, while state_, registered_ and error_ belong to the scanning
 * thread. A buffer returns to the ring once both threads are past it.
 */
#include "cli/hash_beside_scan.h"

#include <algorithm>

namespace veridune::cli {

// A block size of zero would keep the loop in Start from advancing, hence the minimum of 1.
// Buffers and threads are not made until a file needs hashing.
HashBesideScan::HashBesideScan(std::size_t block_size, std::size_t ring)
    : block_size_(std::max<std::size_t>(block_size, 1)),
      // The newest block holds bytes the threads may not hash yet, the one being read is the
      // scan's: a third keeps the threads going.
      ring_size_(std::max<std::size_t>(ring, 3)) {}

HashBesideScan::~HashBesideScan() {
  {
    // Set under the lock so that a thread about to sleep cannot miss it. A thread in the middle of
    // a block finishes that block before it leaves.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// The file is kept by pointer and must live until EndFile or AbandonFile, one of which must have
// closed the file before, since the shared state is not cleared here.
void HashBesideScan::BeginFile(ReadableFile& file, std::uint64_t length) {
  file_ = &file;
  length_ = length;
  state_ = State::kWaiting;
  registered_ = 0;
  error_ = {};
}

std::optional<FileHashes> HashBesideScan::EndFile(SystemError* error) {
  *error = {};
  const State state = state_;
  state_ = State::kWaiting;
  if (state == State::kFailed) *error = error_;
  if (state != State::kHashing) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  // The scan is complete, so no header can follow and the threads may run to the end of the file.
  limit_ = length_;
  work_.notify_all();
  freed_.wait(lock, [this] {
    for (const std::size_t which : {0, 1}) {
      const Hasher& hasher = hashers_[which];
      // A thread that has not yet picked up this file still shows the position and marks of the
      // one before, so its file number is tested first.
      if (hasher_file_[which] != file_number_ || hasher.busy || hasher.position < length_ ||
          hasher.marks_applied < marks_.size()) {
        return false;
      }
    }
    return true;
  });
  FileHashes hashes;
  std::vector<RangeDigest> at_start;
  std::vector<RangeDigest> others;
  Sha256Digest none;
  hashers_[0].hasher->Finish(&hashes.whole, &at_start);
  hashers_[1].hasher->Finish(&none, &others);
  hashes.images = std::move(at_start);
  hashes.images.insert(hashes.images.end(), others.begin(), others.end());
  // Ids are the headers' indexes in the scan's list; sorting by them puts the two threads' ranges
  // back in header order.
  std::sort(hashes.images.begin(), hashes.images.end(),
            [](const RangeDigest& a, const RangeDigest& b) { return a.id < b.id; });
  Reset(lock);
  return hashes;
}

void HashBesideScan::AbandonFile() {
  // A failed file has already been reset by Fail, and a waiting one has put nothing into the
  // shared state.
  if (state_ == State::kHashing) {
    std::unique_lock<std::mutex> lock(mutex_);
    Reset(lock);
  }
  state_ = State::kWaiting;
}

std::uint8_t* HashBesideScan::NextBlock(std::size_t) {
  if (state_ != State::kHashing) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  // May wait until the threads free a buffer, which holds the scan to the pace of the slower one.
  reading_ = TakeBuffer(lock);
  return buffers_[reading_].data();
}

void HashBesideScan::BlockScanned(const std::uint8_t*, std::uint64_t position, std::size_t n,
                                  std::uint64_t examined_end,
                                  const std::vector<std::uint64_t>& headers) {
  switch (state_) {
    case State::kFailed:
      return;
    case State::kWaiting:
      // Listed before the scan's end: the rest is hashed as it is read.
      if (IsBound(headers) && examined_end < length_) Start(position, n, examined_end, headers);
      return;
    case State::kHashing:
      break;
  }
  // The block lies in the buffer that NextBlock handed out last, so the two calls must alternate.
  Submit(reading_, position, n);
  if (!Register(headers)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Raised after the marks are in: otherwise a thread could hash past a header before its range
  // was begun.
  limit_ = examined_end;
  work_.notify_all();
}

void HashBesideScan::Start(std::uint64_t position, std::size_t n, std::uint64_t examined_end,
                           const std::vector<std::uint64_t>& headers) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Made once and used for all later files. buffers_ does not grow after the threads start, so
    // they may read its bytes without the lock.
    if (buffers_.empty()) {
      for (std::size_t i = 0; i < ring_size_; ++i) {
        buffers_.emplace_back(block_size_);
        free_.push_back(i);
      }
      for (const std::size_t which : {0, 1}) threads_.emplace_back([this, which] { Work(which); });
    }
    // The first file gets number 1 while hasher_file_ starts at 0, so both threads see a new file
    // and make fresh hashers.
    ++file_number_;
    hashing_ = true;
  }
  state_ = State::kHashing;
  registered_ = 0;
  if (!Register(headers)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = examined_end;
  }
  // The bytes scanned before the file was known to be listed, again (from the page cache).
  const std::uint64_t end = position + n;
  for (std::uint64_t at = 0; at < end;) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t buffer = TakeBuffer(lock);
    // Once taken, the buffer is in neither free_ nor blocks_ and belongs to this thread, so the
    // read can go on while the others hash.
    lock.unlock();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, end - at));
    std::size_t got = 0;
    SystemError error = file_->ReadAt(at, buffers_[buffer].data(), want, &got);
    if (error.ok() && got < want) {
      error = {ErrorKind::kOther, "the file became shorter while it was read"};
    }
    if (error.failed()) {
      lock.lock();
      free_.push_back(buffer);
      lock.unlock();
      Fail(error);
      return;
    }
    Submit(buffer, at, want);
    at += want;
  }
}

// Marks just the headers added since the last call: with 2 registered and 5 given, headers 2, 3
// and 4 are marked under those ids. Their ends are read before the lock is taken, so hashing goes
// on meanwhile. After false the file's hashing has been reset, and the caller must stop.
bool HashBesideScan::Register(const std::vector<std::uint64_t>& headers) {
  if (registered_ == headers.size()) return true;
  const std::vector<std::uint64_t> found(headers.begin() + static_cast<std::ptrdiff_t>(registered_),
                                         headers.end());
  std::vector<std::optional<std::uint64_t>> ends;
  if (SystemError error = ImageEnds(*file_, length_, found, &ends); error.failed()) {
    Fail(error);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < found.size(); ++k, ++registered_) {
    marks_.push_back({registered_, found[k], ends[k]});
  }
  return true;
}

std::size_t HashBesideScan::TakeBuffer(std::unique_lock<std::mutex>& lock) {
  freed_.wait(lock, [this] { return !free_.empty(); });
  const std::size_t buffer = free_.back();
  free_.pop_back();
  return buffer;
}

void HashBesideScan::Submit(std::size_t buffer, std::uint64_t position, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A block read again from a candidate near the end of the one before holds the bytes from
  // there on too: the blocks before end where it begins, so that only the newest one waits for
  // the scan to go further, and a ring of three never runs dry however dense the candidates.
  // (The threads have hashed nothing past where the scan examined, which is where it begins.)
  while (!blocks_.empty() && blocks_.back().position >= position) {
    free_.push_back(blocks_.back().buffer);
    blocks_.pop_back();
  }
  for (Block& block : blocks_) {
    // A block of 100 bytes at 0 followed by one at 90 is cut to 90 bytes; blocks that end by 90
    // keep their size.
    block.n = static_cast<std::size_t>(std::min<std::uint64_t>(block.n, position - block.position));
  }
  blocks_.push_back({buffer, position, n});
  // The cut may leave a block that both threads have already passed, and with no bytes left in it
  // to hash they might not release it themselves.
  ReleasePassed();
  work_.notify_all();
}

void HashBesideScan::Fail(const SystemError& error) {
  error_ = error;
  state_ = State::kFailed;
  std::unique_lock<std::mutex> lock(mutex_);
  Reset(lock);
}

void HashBesideScan::Reset(std::unique_lock<std::mutex>& lock) {
  hashing_ = false;
  // A busy thread reads its buffer without the lock. With hashing_ false no new work begins, so
  // after this wait every buffer can be handed out again.
  freed_.wait(lock, [this] { return !hashers_[0].busy && !hashers_[1].busy; });
  blocks_.clear();
  marks_.clear();
  limit_ = 0;
  free_.clear();
  for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
}

void HashBesideScan::ReleasePassed() {
  std::uint64_t passed = ~std::uint64_t{0};
  for (const std::size_t which : {0, 1}) {
    // The slower thread decides, and one that has not begun this file counts as 0. At positions
    // 300 and 200, the block from 100 to 200 is freed and the one from 200 to 300 stays.
    passed = hasher_file_[which] == file_number_ ? std::min(passed, hashers_[which].position) : 0;
  }
  bool released = false;
  while (!blocks_.empty() && blocks_.front().position + blocks_.front().n <= passed) {
    free_.push_back(blocks_.front().buffer);
    blocks_.pop_front();
    released = true;
  }
  if (released) freed_.notify_all();
}

bool HashBesideScan::HasWork(std::size_t which) const {
  if (!hashing_) return false;
  if (hasher_file_[which] != file_number_) return true;
  const Hasher& hasher = hashers_[which];
  // Marks are work even with no bytes to hash, because EndFile waits until they are applied.
  if (hasher.marks_applied < marks_.size()) return true;
  if (hasher.position >= limit_) return false;
  for (const Block& block : blocks_) {
    if (block.position <= hasher.position && hasher.position < block.position + block.n) {
      return true;
    }
  }
  return false;
}

void HashBesideScan::Work(std::size_t which) {
  Hasher& me = hashers_[which];
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this, which] { return quit_ || HasWork(which); });
    if (quit_) return;
    if (hasher_file_[which] != file_number_) {
      hasher_file_[which] = file_number_;
      me.hasher = std::make_unique<RangeHasher>(which == 0);
      me.position = 0;
      me.marks_applied = 0;
    }
    // Copied because marks_ may grow and move while the lock is released.
    const std::vector<Mark> marks(marks_.begin() + static_cast<std::ptrdiff_t>(me.marks_applied),
                                  marks_.end());
    me.marks_applied = marks_.size();
    const std::uint8_t* data = nullptr;
    std::size_t span = 0;
    if (me.position < limit_) {
      for (const Block& block : blocks_) {
        if (block.position <= me.position && me.position < block.position + block.n) {
          data = buffers_[block.buffer].data() + (me.position - block.position);
          // Stops at the limit: at position 120, in a block of 100 bytes at 100 with the limit at
          // 180, it starts 20 bytes in and takes 60.
          span = static_cast<std::size_t>(std::min(block.position + block.n, limit_) - me.position);
          break;
        }
      }
    }
    me.busy = true;
    lock.unlock();
    for (const Mark& mark : marks) {
      // An image of no known size ends at the next header.
      me.hasher->CloseOpenRanges(mark.begin);
      // The whole file's thread takes the image at its start, as a prefix of the file.
      if ((which == 0) == (mark.begin == 0)) me.hasher->AddRange(mark.id, mark.begin, mark.end);
    }
    if (span > 0) me.hasher->Update(data, span);
    lock.lock();
    me.busy = false;
    // Advanced after hashing, since this position is what keeps the buffer from being released and
    // overwritten.
    me.position += span;
    ReleasePassed();
    // Needed even when no buffer was freed: EndFile and Reset wait for progress and for idle
    // threads.
    freed_.notify_all();
  }
}

}  // namespace veridune::cli
