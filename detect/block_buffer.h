// The block a file is read into: by its scan, then by the reading of its images' facts and
// hashes. Whoever scans owns one (each CLI worker, the window) and keeps it from file to file:
// a search of thousands of files allocates it once, and its pages stay mapped and warm in the
// cache. (Allocated and freed for every file, a block of 640 KiB costs page faults and a
// mapping each time.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/read_buffer.h"

namespace veridune {

inline constexpr std::size_t kBlockSize = 655360;  // 640 KiB, the unit of reading

class BlockBuffer {
 public:
  // block_size: the most read at a time (at least 1); tests take tiny ones, so that every
  // boundary case happens.
  explicit BlockBuffer(std::size_t block_size = kBlockSize);
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  std::size_t block_size() const { return block_size_; }

  // A buffer of n bytes (n at most block_size), of undefined content; the bytes past n must
  // not be touched (the sanitizer build checks that). It grows to the largest n asked for.
  std::uint8_t* Get(std::size_t n);

 private:
  const std::size_t block_size_;
  ReadBuffer data_;
};

}  // namespace veridune
