#include "cli/file_in_parts.h"

namespace veridune::cli {

FileInParts::FileInParts(std::unique_ptr<ReadableFile> file, std::uint64_t length,
                         std::uint64_t part_size)
    : file_(std::move(file)),
      length_(length),
      part_size_(part_size),
      parts_(static_cast<std::size_t>((length + part_size - 1) / part_size)),
      parts_left_(parts_.size()) {}

bool FileInParts::ScanOne(std::size_t part, const Signatures& signatures, BlockBuffer& block,
                          ScanObserver* observer, bool pass_over) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_over = pass_over || failed_;
  }
  ScanResult result;
  if (!pass_over) {
    // The first part is its opener's, on its file; the others read a duplicate of it.
    std::unique_ptr<ReadableFile> duplicate;
    const SystemError error = part == 0 ? SystemError() : file_->Duplicate(&duplicate);
    if (error.failed()) {
      result = {{}, ScanEnd::kReadFailed, error, length_};
    } else {
      const std::uint64_t begin = part * part_size_;
      result = ScanPart(part == 0 ? *file_ : *duplicate, length_, begin, begin + part_size_,
                        signatures, block, observer);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (result.end != ScanEnd::kComplete) failed_ = true;
  parts_[part] = std::move(result);
  return --parts_left_ == 0;
}

ScanResult FileInParts::End(const Signatures& signatures, BlockBuffer& block,
                            ScanObserver* observer, bool stopped,
                            const SystemError& stopped_error) {
  ScanResult whole;
  if (!failed_) {
    whole.length = length_;
    for (ScanResult& done : parts_) {
      whole.header_offsets.insert(whole.header_offsets.end(), done.header_offsets.begin(),
                                  done.header_offsets.end());
    }
  } else if (!stopped) {
    whole = ScanFile(*file_, length_, signatures, block, nullptr, observer);
  } else {
    whole = {{}, ScanEnd::kReadFailed, stopped_error, length_};
  }
  return whole;
}

}  // namespace veridune::cli
