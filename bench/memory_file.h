// One file held in memory for the benchmarks; reads copy from it as a read from the page cache
// would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace veridune {

class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override {
    *got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(n, bytes_.size() - offset);
    if (*got > 0) std::memcpy(buffer, bytes_.data() + offset, *got);
    return {};
  }
  SystemError Length(std::uint64_t* length) override {
    *length = bytes_.size();
    return {};
  }
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
    *copy = std::make_unique<MemoryFile>(bytes_);
    return {};
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

}  // namespace veridune
