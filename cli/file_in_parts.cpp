/*
 * Shares one file's scan among several workers and makes their outcomes read as one scan's. Each
 * worker scans its part without the lock and stores the result under its own index; the worker
 * that stores last learns so and goes on to join them. Joining relies on part order being file
 * order. When a part failed, or the candidates cannot be joined, the joining worker scans the file
 * again from its start, unless it was stopped after a failure.
 */
#include "cli/file_in_parts.h"

#include <optional>

#include "decode/encoded_images.h"

namespace veridune::cli {

// Rounds up, so a shorter tail gets a part of its own: 10 bytes in parts of 4 give (10 + 3) / 4 =
// 3 parts. part_size must not be zero.
FileInParts::FileInParts(std::unique_ptr<ReadableFile> file, std::uint64_t length,
                         std::uint64_t part_size, bool decode)
    : file_(std::move(file)),
      length_(length),
      part_size_(part_size),
      decode_(decode),
      parts_(static_cast<std::size_t>((length + part_size - 1) / part_size)),
      candidates_(decode ? parts_.size() : 0),
      parts_left_(parts_.size()) {}

bool FileInParts::ScanOne(std::size_t part, const Signatures& signatures, BlockBuffer& block,
                          ScanObserver* observer, bool pass_over) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_over = pass_over || failed_;
  }
  ScanResult result;
  decode::PartCandidates candidates;
  if (!pass_over) {
    // The first part is its opener's, on its file; the others read a duplicate of it.
    std::unique_ptr<ReadableFile> duplicate;
    SystemError error = part == 0 ? SystemError() : file_->Duplicate(&duplicate);
    ReadableFile& file = part == 0 ? *file_ : *duplicate;
    const std::uint64_t begin = part * part_size_;
    std::optional<decode::FindersInPart> finders;
    if (error.ok() && decode_) {
      // The last part's nominal end may lie past the file (8 to 12 in a file of 10 bytes), so
      // length_ goes along with it.
      finders.emplace(signatures, begin, begin + part_size_, length_);
      error = finders->Begin(file);
    }
    if (error.ok()) {
      result = ScanPart(file, length_, begin, begin + part_size_, signatures, block,
                        finders ? finders->observer(observer) : observer);
      if (finders && result.end == ScanEnd::kComplete) error = finders->Finish(file, &candidates);
    }
    // A failure of the finders' own reads fails the part as the scan's would.
    if (error.failed()) result = {{}, ScanEnd::kReadFailed, error, length_};
  }
  // Storing and counting down under one lock means that a single caller sees zero, and that by
  // then the results of all parts are in place.
  std::lock_guard<std::mutex> lock(mutex_);
  if (result.end != ScanEnd::kComplete) failed_ = true;
  parts_[part] = std::move(result);
  if (decode_) candidates_[part] = std::move(candidates);
  return --parts_left_ == 0;
}

bool FileInParts::JoinCandidates(BlockBuffer& block,
                                 std::vector<decode::EncodedCandidate>* candidates) {
  // Kept apart until the end because the text candidates alone may have to be found again.
  std::vector<decode::EncodedCandidate> binary;
  std::vector<decode::EncodedCandidate> text;
  switch (decode::JoinParts(candidates_, &binary, &text)) {
    case decode::Joined::kScanAgain:
      return false;
    case decode::Joined::kTextAgain:
      // Its read failing, the scan again says what one scan would have.
      if (decode::FindTextAgain(*file_, length_, block, &text).failed()) return false;
      break;
    case decode::Joined::kJoined:
      break;
  }
  decode::MergeCandidates(std::move(binary), std::move(text), candidates);
  return true;
}

// Reads the parts without the lock, so it must not run before ScanOne has returned true.
ScanResult FileInParts::End(const Signatures& signatures, BlockBuffer& block,
                            ScanObserver* observer, bool stopped, const SystemError& stopped_error,
                            std::vector<decode::EncodedCandidate>* candidates) {
  std::vector<decode::EncodedCandidate> unasked;
  if (candidates == nullptr) candidates = &unasked;
  if (!failed_ && (!decode_ || JoinCandidates(block, candidates))) {
    ScanResult whole;
    whole.length = length_;
    for (ScanResult& done : parts_) {
      whole.header_offsets.insert(whole.header_offsets.end(), done.header_offsets.begin(),
                                  done.header_offsets.end());
    }
    return whole;
  }
  if (stopped) return {{}, ScanEnd::kReadFailed, stopped_error, length_};
  if (!decode_) return ScanFile(*file_, length_, signatures, block, nullptr, observer);
  // Drops whatever the caller left in the vector; a scan that then fails leaves it empty.
  candidates->clear();
  decode::EncodedFinders finders(signatures, observer);
  ScanResult whole = ScanFile(*file_, length_, signatures, block, nullptr, finders.observer());
  if (whole.end == ScanEnd::kComplete) finders.Finish(length_, candidates);
  return whole;
}

}  // namespace veridune::cli
