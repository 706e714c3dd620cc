// Bytes already in memory read as a file: a file that fitted in one block is still whole in it
// after its scan, so what follows the scan (its images' facts, their signatures) reads it from
// there instead of copying it out of the system's cache again.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace veridune {

class BytesFile final : public ReadableFile {
 public:
  // The bytes must outlive the file and every duplicate of it.
  BytesFile(const std::uint8_t* bytes, std::uint64_t length) : bytes_(bytes), length_(length) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override;
  SystemError Length(std::uint64_t* length) override;
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override;

  const std::uint8_t* bytes() const { return bytes_; }
  std::uint64_t length() const { return length_; }

 private:
  const std::uint8_t* bytes_;
  std::uint64_t length_;
};

}  // namespace veridune
