/*
 * Serves header windows from one buffer, keeping the bytes that successive windows share and
 * reading only those missing at its end.
 */
#include "image/facts_window.h"

#include <algorithm>

namespace veridune::facts_reading {

// The bytes from offset up to kFactsWindow of them, fewer at the end of the file (or where
// it has become shorter).
SystemError SlidingBuffer::View(std::uint64_t offset, Window* window) {
  const std::uint64_t end = std::min(file_length_, offset + kFactsWindow);
  if (in_memory_ != nullptr) {
    const std::size_t size = offset < end ? static_cast<std::size_t>(end - offset) : 0;
    *window = Window(size > 0 ? in_memory_ + offset : nullptr, size);
    return {};
  }
  // An offset equal to the held end is no gap, so reading simply goes on there.
  if (offset < start_ || offset > start_ + filled_ || offset >= end) {
    start_ = offset;
    filled_ = 0;
  } else if (end > start_ + capacity_) {
    // With a window of W and capacity 2W, holding 0 to 1.5W, a view at 1.25W ends at 2.25W: the
    // last 0.25W moves to the front, leaving room for the rest.
    const std::size_t kept = static_cast<std::size_t>(start_ + filled_ - offset);
    std::copy(bytes_.data() + (offset - start_), bytes_.data() + filled_, bytes_.data());
    start_ = offset;
    filled_ = kept;
  }
  if (offset < end && start_ + filled_ < end && !shrunk_) {
    const std::size_t want = static_cast<std::size_t>(end - (start_ + filled_));
    std::size_t got = 0;
    if (SystemError error = file_.ReadAt(start_ + filled_, bytes_.data() + filled_, want, &got);
        error.failed()) {
      return error;
    }
    filled_ += got;
    // Once set, no later view reads again; each gets only what is held.
    shrunk_ = got < want;
  }
  const std::uint64_t held = start_ + filled_;
  const std::size_t size =
      offset < held ? static_cast<std::size_t>(std::min(held, end) - offset) : 0;
  *window = Window(size > 0 ? bytes_.data() + (offset - start_) : nullptr, size);
  return {};
}

}  // namespace veridune::facts_reading
