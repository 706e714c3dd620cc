// A file read by work that can be stopped from another thread: once the flag is raised every
// read fails, so that whatever step is reading (a scan, hashes, a signature) lets go of the
// file at its next block instead of reading it to its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace veridune {

class StoppableFile final : public ReadableFile {
 public:
  // A file it owns, or one that outlives it; why is the failure every read gives once stopped.
  StoppableFile(std::unique_ptr<ReadableFile> file, const std::atomic<bool>& stopped,
                std::string why)
      : owned_(std::move(file)), file_(*owned_), stopped_(stopped), why_(std::move(why)) {}
  StoppableFile(ReadableFile& file, const std::atomic<bool>& stopped, std::string why)
      : file_(file), stopped_(stopped), why_(std::move(why)) {}

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override;
  SystemError Length(std::uint64_t* length) override { return file_.Length(length); }
  // Stopped by the same flag.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override;

 private:
  std::unique_ptr<ReadableFile> owned_;
  ReadableFile& file_;
  const std::atomic<bool>& stopped_;
  const std::string why_;
};

}  // namespace veridune
