// A large file scanned in parts by several workers at once, with the outcome of one scan of it
// whole: its parts' headers (and, with the finders of encoded images, their candidates) joined,
// or, once a part failed or its candidates cannot stand for one pass, a scan of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "decode/finders_in_parts.h"
#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "platform/file_system.h"

namespace veridune::cli {

class FileInParts {
 public:
  // file: the one its opener opened, length bytes long; each part but the first reads a
  // duplicate of it. With decode, every part feeds the finders of encoded images too
  // (decode/finders_in_parts.h).
  FileInParts(std::unique_ptr<ReadableFile> file, std::uint64_t length, std::uint64_t part_size,
              bool decode = false);

  std::size_t part_count() const { return parts_.size(); }

  // Scans one part on the calling worker into its block, its blocks told to observer, unless
  // a part has failed or pass_over (the scan is stopped). True when this was the last part to
  // end: the caller then ends the file (End).
  bool ScanOne(std::size_t part, const Signatures& signatures, BlockBuffer& block,
               ScanObserver* observer, bool pass_over);

  // By the worker of the last part: the file's result, as a scan of it whole gives it. What a
  // whole scan finds before a failing read, and that read's error, depend on the blocks it
  // reads: after a failed part the file is scanned again whole here (from the page cache up to
  // the failure), unless stopped, when the result is stopped_error. With decode, *candidates
  // are the encoded images' candidates of that scan (the text finder run again over the file,
  // or the file scanned again whole, on this thread, when the parts' cannot be joined).
  ScanResult End(const Signatures& signatures, BlockBuffer& block, ScanObserver* observer,
                 bool stopped, const SystemError& stopped_error,
                 std::vector<decode::EncodedCandidate>* candidates = nullptr);

  std::unique_ptr<ReadableFile> TakeFile() { return std::move(file_); }
  std::uint64_t length() const { return length_; }

 private:
  // With decode: the parts' candidates joined into *candidates, the text finder run again over
  // the file where their text runs' counts are unknown; false when the file is to be scanned
  // again whole.
  bool JoinCandidates(BlockBuffer& block, std::vector<decode::EncodedCandidate>* candidates);

  std::unique_ptr<ReadableFile> file_;
  const std::uint64_t length_;
  const std::uint64_t part_size_;
  const bool decode_;
  std::mutex mutex_;  // guards what follows
  std::vector<ScanResult> parts_;
  std::vector<decode::PartCandidates> candidates_;  // each part's, with decode
  std::size_t parts_left_;
  bool failed_ = false;  // a part failed: the parts not yet begun are passed over
};

}  // namespace veridune::cli
