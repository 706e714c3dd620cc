// The block a file is read into: by its scan, then by the reading of its images' facts and
// hashes. Whoever scans owns one (each CLI worker, the window) and keeps it from file to file:
// a search of thousands of files allocates it once, and its pages stay mapped and warm in the
// cache. (Allocated and freed for every file, a block of 640 KiB costs page faults and a
// mapping each time.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "detect/bytes_file.h"
#include "platform/file_system.h"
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
  // Ends what the block held (Held).
  std::uint8_t* Get(std::size_t n);

  // The bytes of scanned its scan left whole in the block (ScanFile keeps them so when the
  // file fitted in one block read into this block's own buffer, and the scan completed), as a
  // file: null unless the block's last scan was of scanned and read it whole. The view holds
  // until the block is next asked for a buffer (Get: by a scan, a hashing, anything), so that
  // a default run reads a small file's facts and signatures where its scan left them, without
  // copying them out of the system's cache again.
  BytesFile* Held(const ReadableFile& scanned);
  // For the scanner: the first length bytes of the buffer are the whole of scanned.
  void Hold(const ReadableFile& scanned, std::uint64_t length);

 private:
  const std::size_t block_size_;
  ReadBuffer data_;
  const ReadableFile* held_for_ = nullptr;
  std::optional<BytesFile> held_;
};

}  // namespace veridune
