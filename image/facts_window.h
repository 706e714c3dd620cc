// The bytes the image facts reader (image/image_facts.h) looks at for each header: a window of
// at most kFactsWindow bytes, given by a buffer that slides over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "detect/little_endian.h"
#include "image/image_facts.h"
#include "platform/file_system.h"
#include "platform/read_buffer.h"

namespace veridune::facts_reading {

// The bytes read at one header; a field outside them is not known.
class Window {
 public:
  Window(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint32_t Read(std::uint64_t at, int n) const {
    return static_cast<std::uint32_t>(LittleEndian(bytes_ + at, n));
  }
  std::optional<std::uint32_t> Field(std::uint64_t at, int n) const {
    if (!Has(at, n)) return std::nullopt;
    return Read(at, n);
  }
  const std::uint8_t* At(std::uint64_t at) const { return bytes_ + at; }  // within size()
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

// The windows of headers close together overlap: a file with a header every few hundred
// bytes would otherwise be read hundreds of times over. Offsets come in ascending order, so
// the bytes already held are kept and only what is new is read: every byte of the file is
// read at most once, and moved at most once.
class SlidingBuffer {
 public:
  // in_memory: the file's bytes, when they are all in memory already; then the windows are
  // views of them, with nothing allocated or copied.
  SlidingBuffer(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory)
      : file_(file),
        file_length_(file_length),
        in_memory_(in_memory),
        capacity_(in_memory != nullptr ? 0
                                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                                             2 * kFactsWindow, file_length))),
        // Not zeroed: only the bytes read are ever looked at, and zeroing it for every listed
        // file cost more than reading its headers (most of all under Wine, whose memset is slow).
        bytes_(capacity_) {}

  // The bytes from offset up to kFactsWindow of them, fewer at the end of the file (or where
  SystemError View(std::uint64_t offset, Window* window);

 private:
  ReadableFile& file_;
  std::uint64_t file_length_;
  const std::uint8_t* in_memory_;
  std::size_t capacity_;
  ReadBuffer bytes_;
  std::uint64_t start_ = 0;  // the file offset of bytes_[0]
  std::size_t filled_ = 0;
  bool shrunk_ = false;  // a read came back short: the file ended early
};

}  // namespace veridune::facts_reading
