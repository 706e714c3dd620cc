// One folder's reading as the walk takes it, apart from what the walk tells its handler: the
// folder opened by its name in the folder above, the entries its listing of files gives for
// the pattern, then the entries of its listing of everything. Read in steps on any thread (one
// at a time), so that the command-line companion's workers read folders ahead of the walk,
// which then tells its handler of each entry in walk order as if it had read it itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/open_folder.h"

namespace veridune {

// What a reading met, in the order it met it.
struct ReadingEvent {
  enum class Kind {
    kFile,   // an entry of the listing of files
    kBelow,  // an entry of the listing of everything
    kFailed  // a listing could not be opened or failed part way; the reading ends there
  };
  Kind kind = Kind::kFile;
  bool plain_file = false;  // FolderListing::LastIsPlainFile
  NativeString name;
  SystemError error;  // kFailed's
};

class FolderReading {
 public:
  // The folder named name in parent, opened by the first step.
  FolderReading(std::shared_ptr<OpenFolder> parent, NativeString name, NativeString pattern);
  // A folder already open.
  FolderReading(std::shared_ptr<OpenFolder> folder, NativeString pattern);

  // Reads on: the folder opened, if not yet, then at most `most` more entries of its
  // listings, each recorded (none: the folder only opened).
  void Advance(std::size_t most);
  bool done() const { return step_ == Step::kDone; }
  bool failed() const { return failed_; }  // a listing could not be opened or failed part way
  // Why the folder could not be opened; then nothing was listed.
  const SystemError& not_opened() const { return not_opened_; }
  const std::shared_ptr<OpenFolder>& folder() const { return folder_; }
  // What was recorded since the last TakeEvents, and its taking.
  const std::vector<ReadingEvent>& events() const { return events_; }
  std::vector<ReadingEvent> TakeEvents();

 private:
  enum class Step { kOpen, kListFiles, kFiles, kListEverything, kEverything, kDone };
  void BeginListing(const NativeString& pattern, ListingKind kind, Step then);
  // Through the entries of listing_ as kind; true once the budget is spent with entries left.
  bool ReadEntries(ReadingEvent::Kind kind, std::size_t* most);
  void Fail(const SystemError& error);

  std::shared_ptr<OpenFolder> parent_;  // until the folder is opened
  NativeString name_;
  const NativeString pattern_;
  std::shared_ptr<OpenFolder> folder_;
  SystemError not_opened_;
  Step step_;
  std::unique_ptr<FolderListing> listing_;
  NativeString next_name_;  // the entry listing_ gave last, not yet recorded
  bool have_next_ = false;
  bool failed_ = false;
  std::vector<ReadingEvent> events_;
};

// A reading handed to another thread to run ahead of the walk: whoever claims it first reads
// it, so a reading no thread has begun is read by the walk itself when it gets there, and a
// reading begun elsewhere is waited for.
class ReadingAhead {
 public:
  template <typename... Args>
  explicit ReadingAhead(Args&&... args) : reading(std::forward<Args>(args)...) {}

  // True for the one caller that may read it.
  bool Claim() {
    int expected = kQueued;
    return state_.compare_exchange_strong(expected, kClaimed);
  }
  // The claimer has read what it meant to.
  void Finished();
  // Until the thread that claimed it has finished with it.
  void WaitFinished();

  FolderReading reading;

 private:
  static constexpr int kQueued = 0, kClaimed = 1, kFinished = 2;
  std::atomic<int> state_ = kQueued;
  std::mutex mutex_;
  std::condition_variable finished_;
};

}  // namespace veridune
