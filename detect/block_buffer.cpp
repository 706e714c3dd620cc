/*
 * Lends out one heap block that grows on demand up to block_size_ and, under AddressSanitizer,
 * marks the bytes beyond the latest request as off limits.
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

// Runs before data_ frees the array, so the memory goes back unpoisoned.
BlockBuffer::~BlockBuffer() { VERIDUNE_UNPOISON(data_.get(), capacity_); }

std::uint8_t* BlockBuffer::Get(std::size_t n) {
  assert(n <= block_size_);
  if (n > capacity_) {
    // Grown by doubling, so that files of rising lengths cost few allocations.
    const std::size_t capacity = std::min(block_size_, std::max(n, 2 * capacity_));
    VERIDUNE_UNPOISON(data_.get(), capacity_);
    // The old bytes are not copied, and pointers from earlier calls dangle from here on.
    data_.reset(new std::uint8_t[capacity]);
    capacity_ = capacity;
  }
  // An earlier, smaller request may have left some of these n bytes poisoned.
  VERIDUNE_UNPOISON(data_.get(), n);
  VERIDUNE_POISON(data_.get() + n, capacity_ - n);
  return data_.get();
}

}  // namespace veridune
