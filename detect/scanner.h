// The scanner: finds the headers of executable images inside one file.
//
// A header is at the 0-based position m of a file of L bytes exactly when the bytes at m and
// m+1 are M and Z, m+63 < L, the unsigned little-endian 32-bit value e at m+60..m+63 lies
// between 60 and 10240 (both excluded), m+e+3 < L, and the four bytes at m+e..m+e+3 match a
// row of the signature table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/pe_layout.h"
#include "detect/signatures.h"
#include "platform/file_system.h"

namespace veridune {

inline constexpr std::uint32_t kMaxHeaderOffset = 10240;  // header offsets lie below this...
inline constexpr std::uint32_t kMinHeaderOffset = 60;     // ...and above this
// A candidate with fewer bytes than this after its Z, in a block that more of the file
// follows, is looked at again from a block that starts at its M: 10304, room for its
// signature at the largest header offset.
inline constexpr std::size_t kReReadMargin = kMaxHeaderOffset + pe::kDosHeaderSize;
// Progress is shown when the file takes more than this many steps.
inline constexpr std::int64_t kProgressThreshold = 5;
// The most a header's test reads after its M: the signature at the largest header offset
// ends 10243 bytes on. A part of a file read on its own reads this far past its end, no more.
inline constexpr std::uint64_t kHeaderReach = kMaxHeaderOffset + 3;

// Told of the steps of a long scan, so that a display can draw its progress.
class ScanProgress {
 public:
  virtual ~ScanProgress() = default;
  // A file of more than kProgressThreshold steps begins; steps = length / block + 1.
  virtual void ProgressBegin(std::int64_t /*steps*/) {}
  // Before each block read, re-reads included: step counts from 0.
  virtual void ProgressStep(std::int64_t /*step*/, std::int64_t /*steps*/) {}
  // The scan that began progress has ended, normally or not.
  virtual void ProgressEnd() {}
};

enum class ScanEnd {
  kComplete,
  kNotOpened,   // the file could not be opened, or its length taken: nothing was read
  kReadFailed,  // a read failed, or the file became shorter while it was read
};

struct ScanResult {
  // The 0-based position of the M of every header, ascending.
  std::vector<std::uint64_t> header_offsets;
  ScanEnd end = ScanEnd::kComplete;
  SystemError error;         // why the scan ended early
  std::uint64_t length = 0;  // the bytes scanned, or to be scanned when a read failed

  // Whoever opens the file says so when it cannot.
  static ScanResult NotOpened(const SystemError& error) {
    return {{}, ScanEnd::kNotOpened, error, 0};
  }
};

// Follows a scan block by block, on the scanning thread: the CLI counts its progress and
// hashes a listed file beside its scan. Where the blocks are read may be its own.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // Where the next block, of n bytes, is to be read; null for the scan's own block. A buffer
  // given here is the observer's again once BlockScanned has been told of it.
  virtual std::uint8_t* NextBlock(std::size_t /*n*/) { return nullptr; }
  // The n bytes at position have been read into block and examined: every candidate whose M
  // lies before examined_end has been examined, and headers holds every header found so far
  // (all of them before examined_end). examined_end lies within the block, or at its end when
  // the scan ends there.
  virtual void BlockScanned(const std::uint8_t* /*block*/, std::uint64_t /*position*/,
                            std::size_t /*n*/, std::uint64_t /*examined_end*/,
                            const std::vector<std::uint64_t>& /*headers*/) {}
};

// Scans the first length bytes of an open file (its length, taken when it was opened), read
// in blocks of block.block_size() into block. The progress is told of a scan of more than
// kProgressThreshold steps, begun before the first read and ended however the scan ends; the
// observer of every block. The scan ends kComplete or kReadFailed; the file stays open for
// whoever reads it next. A file it read whole into the block's own buffer stays there for what
// follows the scan (BlockBuffer::Held).
ScanResult ScanFile(ReadableFile& file, std::uint64_t length, const Signatures& signatures,
                    BlockBuffer& block, ScanProgress* progress = nullptr,
                    ScanObserver* observer = nullptr);

// One part of a file of length bytes scanned on its own, so that parts can be scanned at
// once: the headers whose M lies in [begin, end), exactly those a scan of the whole file
// finds there. It reads from begin to at most kHeaderReach - 1 bytes past end (what the test
// of a header at end - 1 needs), never before begin. The result's length is the file's.
ScanResult ScanPart(ReadableFile& file, std::uint64_t length, std::uint64_t begin,
                    std::uint64_t end, const Signatures& signatures, BlockBuffer& block,
                    ScanObserver* observer = nullptr);

// A file is bound when it holds two or more headers, or a single one that does not begin
// within its first 9 bytes (an ordinary executable has its only header at 0).
inline bool IsBound(const std::vector<std::uint64_t>& header_offsets) {
  return header_offsets.size() >= 2 || (header_offsets.size() == 1 && header_offsets[0] >= 9);
}

}  // namespace veridune
