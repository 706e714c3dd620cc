// The block a thread reads files into, kept from file to file: a search of thousands of files
// allocates it once, and its pages stay mapped and warm in the cache. (Allocated and freed
// for every file, a block of 640 KiB costs page faults and a mapping each time.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace veridune {

class BlockBuffer {
 public:
  BlockBuffer() = default;
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // A buffer of at least n bytes, of undefined content; the bytes past n must not be touched
  // (the sanitizer build checks that).
  std::uint8_t* Get(std::size_t n);

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// n bytes of the calling thread's kept block when n is at most kBlockSize; a larger block
// (only tests ask for one) is made in own and goes with it. One user a thread at a time: a
// scan, then the reading of the same file's images, never both at once.
std::uint8_t* ThreadBlock(std::size_t n, std::unique_ptr<BlockBuffer>& own);

}  // namespace veridune
