#include "search/folder_reading.h"

#include <utility>

namespace veridune {

FolderReading::FolderReading(std::shared_ptr<OpenFolder> parent, NativeString name,
                             NativeString pattern)
    : parent_(std::move(parent)),
      name_(std::move(name)),
      pattern_(std::move(pattern)),
      step_(Step::kOpen) {}

FolderReading::FolderReading(std::shared_ptr<OpenFolder> folder, NativeString pattern)
    : pattern_(std::move(pattern)), folder_(std::move(folder)), step_(Step::kListFiles) {}

void FolderReading::Advance(std::size_t most) {
  while (step_ != Step::kDone) {
    if (most == 0 && step_ != Step::kOpen) return;
    switch (step_) {
      case Step::kOpen:
        not_opened_ = parent_->OpenSubfolder(name_, &folder_);
        parent_.reset();
        step_ = not_opened_.failed() ? Step::kDone : Step::kListFiles;
        break;
      case Step::kListFiles:
        BeginListing(pattern_, ListingKind::kFilesOnly, Step::kFiles);
        break;
      case Step::kFiles:
        if (ReadEntries(ReadingEvent::Kind::kFile, &most)) return;
        if (step_ != Step::kDone) step_ = Step::kListEverything;
        break;
      case Step::kListEverything:
        // unbounded: a folder may hold any number of entries
        BeginListing(VERIDUNE_NATIVE("*.*"), ListingKind::kEverything, Step::kEverything);
        break;
      case Step::kEverything:
        if (ReadEntries(ReadingEvent::Kind::kBelow, &most)) return;
        step_ = Step::kDone;
        listing_.reset();
        break;
      case Step::kDone:
        break;
    }
  }
}

void FolderReading::BeginListing(const NativeString& pattern, ListingKind kind, Step then) {
  if (const SystemError error = folder_->List(pattern, kind, &listing_); error.failed()) {
    Fail(error);
    return;
  }
  have_next_ = listing_->Next(&next_name_);
  step_ = then;
}

bool FolderReading::ReadEntries(ReadingEvent::Kind kind, std::size_t* most) {
  while (have_next_) {
    if (*most == 0) return true;
    --*most;
    ReadingEvent& event = events_.emplace_back();
    event.kind = kind;
    event.plain_file = listing_->LastIsPlainFile();
    event.name = std::move(next_name_);
    have_next_ = listing_->Next(&next_name_);
  }
  if (const SystemError error = listing_->error(); error.failed()) Fail(error);
  return false;
}

void FolderReading::Fail(const SystemError& error) {
  ReadingEvent& event = events_.emplace_back();
  event.kind = ReadingEvent::Kind::kFailed;
  event.error = error;
  failed_ = true;
  listing_.reset();
  step_ = Step::kDone;
}

std::vector<ReadingEvent> FolderReading::TakeEvents() {
  std::vector<ReadingEvent> taken;
  taken.swap(events_);
  return taken;
}

void ReadingAhead::Finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = kFinished;
  finished_.notify_all();
}

void ReadingAhead::WaitFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return state_ == kFinished; });
}

}  // namespace veridune
