#include "detect/block_buffer.h"

#include "detect/scanner.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VERIDUNE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VERIDUNE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VERIDUNE_POISON(address, size) ((void)(address), (void)(size))
#define VERIDUNE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace veridune {

BlockBuffer::~BlockBuffer() { VERIDUNE_UNPOISON(data_.get(), capacity_); }

std::uint8_t* BlockBuffer::Get(std::size_t n) {
  if (n > capacity_) {
    VERIDUNE_UNPOISON(data_.get(), capacity_);
    data_.reset(new std::uint8_t[n]);
    capacity_ = n;
  }
  VERIDUNE_UNPOISON(data_.get(), n);
  VERIDUNE_POISON(data_.get() + n, capacity_ - n);
  return data_.get();
}

std::uint8_t* ThreadBlock(std::size_t n, std::unique_ptr<BlockBuffer>& own) {
  if (n <= kBlockSize) {
    thread_local BlockBuffer kept;
    return kept.Get(n);
  }
  own = std::make_unique<BlockBuffer>();
  return own->Get(n);
}

}  // namespace veridune
