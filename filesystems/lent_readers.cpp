/*
 * Wraps a disk's reader so that its duplicates share one pool of real readers. LendingReaders puts
 * the given reader in a ReaderPool behind a LentReader, and each Duplicate is a new LentReader on
 * the same pool that holds nothing yet. Its first ReadAt or Length borrows a real reader, later
 * calls use that same one, and the destructor gives it back.
 */
#include "filesystems/lent_readers.h"

#include <mutex>
#include <utility>
#include <vector>

namespace veridune::filesystems {
namespace {

// The disk, never read itself, and the readers made of it that no file holds.
class ReaderPool {
 public:
  explicit ReaderPool(std::unique_ptr<ReadableFile> disk) : disk_(std::move(disk)) {}

  SystemError Borrow(std::unique_ptr<ReadableFile>* reader) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!free_.empty()) {
        *reader = std::move(free_.back());
        free_.pop_back();
        return SystemError::Ok();
      }
    }
    // The lock is released by now, so a slow duplicate holds up no other borrow or return; calls
    // to disk_'s Duplicate can therefore overlap.
    return disk_->Duplicate(reader);
  }

  void Return(std::unique_ptr<ReadableFile> reader) {
    std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(std::move(reader));
  }

 private:
  const std::unique_ptr<ReadableFile> disk_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ReadableFile>> free_;
};

class LentReader final : public ReadableFile {
 public:
  explicit LentReader(std::shared_ptr<ReaderPool> pool) : pool_(std::move(pool)) {}
  ~LentReader() override {
    // A file that was never read has nothing to give back. pool_ is still alive here, as members
    // are destroyed after this body.
    if (reader_) pool_->Return(std::move(reader_));
  }
  LentReader(const LentReader&) = delete;
  LentReader& operator=(const LentReader&) = delete;

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    const SystemError error = Reader();
    return error.failed() ? error : reader_->ReadAt(offset, buffer, n, got);
  }

  SystemError Length(std::uint64_t* length) override {
    const SystemError error = Reader();
    return error.failed() ? error : reader_->Length(length);
  }

  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    *copy = std::make_unique<LentReader>(pool_);
    return SystemError::Ok();
  }

 private:
  // reader_ is set without a lock, so one LentReader serves one thread at a time.
  SystemError Reader() { return reader_ ? SystemError::Ok() : pool_->Borrow(&reader_); }

  const std::shared_ptr<ReaderPool> pool_;
  std::unique_ptr<ReadableFile> reader_;  // lent, from the first read on
};

}  // namespace

std::unique_ptr<ReadableFile> LendingReaders(std::unique_ptr<ReadableFile> disk) {
  return std::make_unique<LentReader>(std::make_shared<ReaderPool>(std::move(disk)));
}

}  // namespace veridune::filesystems
