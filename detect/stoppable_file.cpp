/*
 * Tests a borrowed stop flag before forwarding each read, so a read already under way still
 * finishes.
 */
#include "detect/stoppable_file.h"

namespace veridune {

SystemError StoppableFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                                  std::size_t* got) {
  *got = 0;
  if (stopped_) return {ErrorKind::kOther, why_};
  return file_.ReadAt(offset, buffer, n, got);
}

// The copy owns its inner file but only borrows the flag, which must outlive it.
SystemError StoppableFile::Duplicate(std::unique_ptr<ReadableFile>* copy) {
  std::unique_ptr<ReadableFile> inner;
  if (const SystemError error = file_.Duplicate(&inner); error.failed()) return error;
  *copy = std::make_unique<StoppableFile>(std::move(inner), stopped_, why_);
  return {};
}

}  // namespace veridune
