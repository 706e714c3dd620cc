// Bytes a file is read into, starting on a page boundary. The system copies a file's cached
// pages into the buffer a read names, and where that buffer starts a few bytes past a page
// boundary, as the C library's large allocations do (16 bytes), the copy can take a slow path:
// on the AMD EPYC this was measured on, the kernel copied 2.3 GB/s into such a buffer and
// 13 GB/s into an aligned one. Every buffer that whole blocks are read into is one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace veridune {

inline constexpr std::size_t kReadBufferAlignment = 4096;

class ReadBuffer {
 public:
  ReadBuffer() = default;
  // size bytes of undefined content.
  explicit ReadBuffer(std::size_t size)
      : data_(size > 0 ? static_cast<std::uint8_t*>(
                             ::operator new[](size, std::align_val_t{kReadBufferAlignment}))
                       : nullptr),
        size_(size) {}
  ReadBuffer(ReadBuffer&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  ReadBuffer& operator=(ReadBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct AlignedDelete {
    void operator()(std::uint8_t* bytes) const {
      ::operator delete[](bytes, std::align_val_t{kReadBufferAlignment});
    }
  };
  std::unique_ptr<std::uint8_t[], AlignedDelete> data_;
  std::size_t size_ = 0;
};

}  // namespace veridune
