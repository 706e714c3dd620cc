// The hashes of a listed file (--hash) computed beside its scan, on threads of their own, from
// the very blocks the scan reads: no byte is read from the disk twice.
//
// A file is hashed only once it is known to be listed, which its scan learns part way: at its
// second header, or at a first one past the start. From then on the scan reads its blocks into
// a small ring of buffers that two threads hash as the scan goes on: one the whole file, the
// other each image's bytes. The bytes scanned before are read again, from the page cache,
// into the ring first. An image's bytes end where its headers say (its facts, read at its
// header as the scan finds it) or, with no size known, at the next header: a thread hashes a
// byte only once every header before it is known, which the scan tells it (how far it has
// examined), so every range is begun and ended in one pass.
//
// A file found listed only by its last block gains nothing from threads: its hashes are
// taken after its scan, from the page cache (HashImages).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "image/file_images.h"
#include "platform/read_buffer.h"

namespace veridune::cli {

class HashBesideScan final : public ScanObserver {
 public:
  // block_size: the scan's; ring: how many blocks may be read ahead of the hashing.
  explicit HashBesideScan(std::size_t block_size = kBlockSize, std::size_t ring = 4);
  ~HashBesideScan() override;
  HashBesideScan(const HashBesideScan&) = delete;
  HashBesideScan& operator=(const HashBesideScan&) = delete;

  // The scan of file (read on this thread), of length bytes, begins.
  void BeginFile(ReadableFile& file, std::uint64_t length);
  // After a complete scan: the hashes, when they were begun during the scan; none when they
  // were not (the file was not listed before its last block), or when reading for them
  // failed (then *error says why).
  std::optional<FileHashes> EndFile(SystemError* error);
  // After a scan that failed: nothing is hashed further.
  void AbandonFile();

  std::uint8_t* NextBlock(std::size_t n) override;
  void BlockScanned(const std::uint8_t* block, std::uint64_t position, std::size_t n,
                    std::uint64_t examined_end, const std::vector<std::uint64_t>& headers) override;

 private:
  enum class State { kWaiting, kHashing, kFailed };
  struct Block {
    std::size_t buffer;
    std::uint64_t position;
    std::size_t n;
  };
  // A header's range, or the end of the open ranges before it.
  struct Mark {
    std::size_t id;
    std::uint64_t begin;
    std::optional<std::uint64_t> end;
  };
  struct Hasher {
    std::unique_ptr<RangeHasher> hasher;
    std::uint64_t position = 0;  // hashed so far of this file
    std::size_t marks_applied = 0;
    bool busy = false;  // hashing a buffer outside the lock
  };

  void Start(std::uint64_t position, std::size_t n, std::uint64_t examined_end,
             const std::vector<std::uint64_t>& headers);
  // The headers from registered_ on, with their ranges; false when their facts cannot be read.
  bool Register(const std::vector<std::uint64_t>& headers);
  // A ring buffer of the file, waiting for one to be free.
  std::size_t TakeBuffer(std::unique_lock<std::mutex>& lock);
  void Submit(std::size_t buffer, std::uint64_t position, std::size_t n);
  void Fail(const SystemError& error);
  // Ends the file's hashing: the threads let go of every buffer.
  void Reset(std::unique_lock<std::mutex>& lock);
  void ReleasePassed();
  bool HasWork(std::size_t which) const;
  void Work(std::size_t which);

  const std::size_t block_size_;
  const std::size_t ring_size_;
  ReadableFile* file_ = nullptr;
  std::uint64_t length_ = 0;
  State state_ = State::kWaiting;
  std::size_t reading_ = 0;     // the ring buffer the scan reads its block into
  std::size_t registered_ = 0;  // headers whose ranges are marked
  SystemError error_;

  std::mutex mutex_;
  std::condition_variable work_;   // for the threads
  std::condition_variable freed_;  // for the scan: a buffer freed, or the hashing done
  std::vector<ReadBuffer> buffers_;
  std::vector<std::size_t> free_;
  std::deque<Block> blocks_;
  std::vector<Mark> marks_;
  std::uint64_t limit_ = 0;  // the threads hash up to here: every header before it is marked
  std::uint64_t file_number_ = 0;
  bool hashing_ = false;  // the threads have a file to hash
  bool quit_ = false;
  Hasher hashers_[2];  // 0: the whole file and the ranges that begin with it; 1: the others
  std::uint64_t hasher_file_[2] = {0, 0};
  std::vector<std::thread> threads_;
};

}  // namespace veridune::cli
