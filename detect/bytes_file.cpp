/*
 * Serves file reads from memory the caller owns: a read is cut short at the end, gives zero bytes
 * past it and does not fail.
 */
#include "detect/bytes_file.h"

#include <algorithm>
#include <cstring>

namespace veridune {

SystemError BytesFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                              std::size_t* got) {
  *got = offset >= length_ ? 0
                           : static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
  // An empty file may have null bytes_, which memcpy should not be given.
  if (*got > 0) std::memcpy(buffer, bytes_ + offset, *got);
  return {};
}

SystemError BytesFile::Length(std::uint64_t* length) {
  *length = length_;
  return {};
}

SystemError BytesFile::Duplicate(std::unique_ptr<ReadableFile>* copy) {
  *copy = std::make_unique<BytesFile>(bytes_, length_);
  return {};
}

}  // namespace veridune
