/*
 * Lends out one reusable block of memory, grown on demand, with the bytes past the requested size
 * poisoned under AddressSanitizer. Once a scan reports through Hold that the block contains a
 * whole file, Held serves those bytes as a file until the next Get.
 */
#include "detect/block_buffer.h"

#include <algorithm>
#include <cassert>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VERIDUNE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VERIDUNE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VERIDUNE_POISON(address, size) ((void)(address), (void)(size))
#define VERIDUNE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace veridune {

BlockBuffer::BlockBuffer(std::size_t block_size)
    : block_size_(std::max<std::size_t>(block_size, 1)) {}

BlockBuffer::~BlockBuffer() { VERIDUNE_UNPOISON(data_.data(), data_.size()); }

std::uint8_t* BlockBuffer::Get(std::size_t n) {
  assert(n <= block_size_);
  held_for_ = nullptr;
  held_.reset();
  if (n > data_.size()) {
    // Grown by doubling, so that files of rising lengths cost few allocations.
    const std::size_t capacity = std::min(block_size_, std::max(n, 2 * data_.size()));
    // Poison marks outlast the allocation, so they are lifted before the old memory is released.
    // Its contents are not carried over.
    VERIDUNE_UNPOISON(data_.data(), data_.size());
    data_ = ReadBuffer(capacity);
  }
  VERIDUNE_UNPOISON(data_.data(), n);
  VERIDUNE_POISON(data_.data() + n, data_.size() - n);
  return data_.data();
}

BytesFile* BlockBuffer::Held(const ReadableFile& scanned) {
  // The match is by the object's address, not by path or contents.
  return held_ && held_for_ == &scanned ? &*held_ : nullptr;
}

void BlockBuffer::Hold(const ReadableFile& scanned, std::uint64_t length) {
  assert(length <= data_.size());
  held_for_ = &scanned;
  held_.emplace(data_.data(), length);
}

}  // namespace veridune
