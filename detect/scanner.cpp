#include "detect/scanner.h"

#include <algorithm>
#include <cstring>

#include "detect/little_endian.h"
#include "detect/pair_finder.h"

namespace veridune {
namespace {

// Where a candidate's header offset ends, from its M.
constexpr std::size_t kOffsetFieldEnd = pe::kNewHeaderOffset + 4;
constexpr std::size_t kCacheLine = 64;

SystemError FileBecameShorter() {
  return {ErrorKind::kOther, "the file became shorter while it was read"};
}

// One scan of one open file, or of a part of it, block by block.
class BlockScan {
 public:
  // Examines the candidates whose M lies in [begin, end) of a file of length bytes, reading
  // no further than their tests need: to the file's end when end is the file's.
  BlockScan(ReadableFile& file, const Signatures& signatures, std::uint64_t length,
            std::uint64_t begin, std::uint64_t end, BlockBuffer& block, ScanObserver* observer)
      : file_(file),
        signatures_(signatures),
        end_(end),
        length_(std::min(length, end + (kHeaderReach - 1))),
        block_size_(block.block_size()),
        // A re-read block must be able to hold a candidate with its whole margin; with smaller
        // blocks the bytes a candidate lacks are read on their own.
        reread_enabled_(block_size_ >= kReReadMargin + 2),
        search_(ActivePairSearch()),
        own_block_(block.Get(
            static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, length_ - begin)))),
        observer_(observer),
        base_(begin) {}

  // Reads the block at base_; returns false when the scan must end.
  bool ReadBlock() {
    n_ = static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, length_ - base_));
    // A block that begins off a cache line (read again from a candidate) ends on one, so that
    // the blocks after it lie at the offsets within a line that the buffer's do: the system
    // copies a block some percent slower between addresses of unlike offsets. It still holds
    // the candidate's margin.
    if (const std::size_t past = (base_ + n_) % kCacheLine; base_ % kCacheLine != 0 && past != 0 &&
                                                            base_ + n_ < length_ &&
                                                            n_ >= kReReadMargin + 2 + past) {
      n_ -= past;
    }
    block_ = own_block_;
    if (observer_ != nullptr) {
      if (std::uint8_t* given = observer_->NextBlock(n_)) block_ = given;
    }
    ++reads_;
    if (block_ != own_block_) read_elsewhere_ = true;
    std::size_t got = 0;
    if (SystemError error = file_.ReadAt(base_, block_, n_, &got); error.failed()) {
      return Fail(error);
    }
    if (got < n_) return Fail(FileBecameShorter());
    return true;
  }

  // Examines every candidate of the block just read, then moves on to the next block.
  // Returns false when the scan must end.
  bool ScanBlock() {
    reread_ = false;
    position_ = base_;
    if (n_ > 0 && block_[0] == 'Z' && carried_ == 'M') {
      if (!Examine(-1)) return Finish();
    }
    if (n_ >= 2) {
      // A pair whose M lies at or past end_ is the next part's.
      const std::size_t owned = static_cast<std::size_t>(std::min<std::uint64_t>(n_, end_ - base_));
      // Before safe_end a pair can neither cause a re-read nor lack its header offset, so
      // only the pairs whose offset can be in range need looking at; after it, every pair.
      const std::size_t safe_end = std::min(SafeEnd(), owned);
      const std::size_t pairs_end = std::min(n_ - 1, owned);
      std::size_t j = 0;
      while ((j = search_.next_candidate(block_, j, safe_end)) < safe_end) {
        if (!Examine(static_cast<std::int64_t>(j))) return Finish();
        ++j;
      }
      j = safe_end;
      while ((j = search_.next_pair(block_, j, pairs_end)) < pairs_end) {
        if (!Examine(static_cast<std::int64_t>(j))) return Finish();
        ++j;
      }
    }
    carried_ = block_[n_ - 1];
    base_ += n_;
    // The pair of the last byte and the next block's first is examined with the next block.
    examined_end_ = base_ >= length_ ? length_ : base_ - 1;
    return true;
  }

  // Whether a candidate of the part is left: one beginning before end_, or the one whose M is
  // the last byte before it and whose Z is the first byte after it.
  bool more() const {
    return base_ < length_ && (base_ < end_ || (base_ == end_ && carried_ == 'M'));
  }
  std::vector<std::uint64_t>& header_offsets() { return header_offsets_; }
  const SystemError& error() const { return error_; }
  // The block ScanBlock has just examined, and how far.
  const std::uint8_t* block() const { return block_; }
  std::uint64_t position() const { return position_; }
  std::size_t size() const { return n_; }
  std::uint64_t examined_end() const { return examined_end_; }
  // The whole of a file of length bytes was read by one read into the block's own buffer.
  bool whole_in_own_block(std::uint64_t length) const {
    return reads_ == 1 && !read_elsewhere_ && n_ == length;
  }

 private:
  // The end of the block's leading part in which a pair at j has its header offset in the
  // block (j + kOffsetFieldEnd <= n) and leaves at least kReReadMargin bytes after its Z when the
  // block is one that can be re-read.
  std::size_t SafeEnd() const {
    std::size_t end = n_ >= kOffsetFieldEnd ? n_ - (kOffsetFieldEnd - 1) : 0;
    if (reread_enabled_ && base_ + n_ < length_) {
      end = std::min(end, n_ > kReReadMargin + 1 ? n_ - 1 - kReReadMargin : 0);
    }
    return end;
  }

  // Handles the candidate whose M is at block index j (-1: the carried byte). Returns false
  // to leave the block: for a re-read (which sets the next block's start) or on a failure.
  bool Examine(std::int64_t j) {
    const std::uint64_t m = base_ + j;  // 0-based position of the M
    const std::size_t after_z = n_ - static_cast<std::size_t>(j + 2);
    if (reread_enabled_ && after_z < kReReadMargin && base_ + n_ < length_) {
      base_ = m;
      carried_ = 'M';
      reread_ = true;
      examined_end_ = m;
      return false;
    }
    std::uint8_t bytes[4];
    switch (Fetch(j + pe::kNewHeaderOffset, m + pe::kNewHeaderOffset, bytes)) {
      case Fetched::kBeyondEnd:
        return true;
      case Fetched::kFailed:
        return false;
      case Fetched::kHere:
        break;
    }
    const std::uint32_t e = LittleEndian32(bytes);
    if (e <= kMinHeaderOffset || e >= kMaxHeaderOffset) return true;
    switch (Fetch(j + e, m + e, bytes)) {
      case Fetched::kBeyondEnd:
        return true;
      case Fetched::kFailed:
        return false;
      case Fetched::kHere:
        break;
    }
    if (signatures_.Matches(bytes)) header_offsets_.push_back(m);
    return true;
  }

  enum class Fetched { kHere, kBeyondEnd, kFailed };

  // The four bytes at block index relative (file position absolute).
  Fetched Fetch(std::int64_t relative, std::uint64_t absolute, std::uint8_t* out) {
    if (relative + 3 < static_cast<std::int64_t>(n_)) {
      std::memcpy(out, block_ + relative, 4);
      return Fetched::kHere;
    }
    if (absolute + 3 >= length_) return Fetched::kBeyondEnd;
    std::size_t got = 0;
    SystemError error = file_.ReadAt(absolute, out, 4, &got);
    if (error.ok() && got < 4) error = FileBecameShorter();
    if (error.failed()) {
      Fail(error);
      return Fetched::kFailed;
    }
    return Fetched::kHere;
  }

  bool Fail(const SystemError& error) {
    error_ = error;
    return false;
  }

  // Leaving a block early: a re-read goes on, a failure ends the scan.
  bool Finish() const { return reread_; }

  ReadableFile& file_;
  const Signatures& signatures_;
  const std::uint64_t end_;     // candidates whose M lies before it are this scan's
  const std::uint64_t length_;  // the end of what it reads: the file's, or a part's reach
  const std::size_t block_size_;
  const bool reread_enabled_;
  const PairSearch& search_;
  std::uint8_t* const own_block_;
  int reads_ = 0;
  bool read_elsewhere_ = false;  // a block was read into a buffer the observer gave
  ScanObserver* const observer_;
  std::uint8_t* block_ = nullptr;  // where the block was read
  std::uint64_t base_;             // 0-based position of the block's first byte
  std::uint64_t position_ = 0;     // of the block last examined
  std::uint64_t examined_end_ = 0;
  std::size_t n_ = 0;
  std::uint8_t carried_ = 0;  // the byte before the block; 0 before the first
  bool reread_ = false;
  std::vector<std::uint64_t> header_offsets_;
  SystemError error_;
};

// Runs a scan to its end or its first failure.
ScanResult Run(BlockScan& scan, std::uint64_t length, ScanProgress* shown, std::int64_t steps,
               ScanObserver* observer) {
  ScanResult result;
  result.length = length;
  std::int64_t step = 0;
  while (scan.more()) {
    if (shown) shown->ProgressStep(step, steps);
    ++step;
    if (!scan.ReadBlock() || !scan.ScanBlock()) break;  // a failure
    if (observer != nullptr) {
      observer->BlockScanned(scan.block(), scan.position(), scan.size(), scan.examined_end(),
                             scan.header_offsets());
    }
  }
  result.header_offsets = std::move(scan.header_offsets());
  if (scan.error().failed()) {
    result.end = ScanEnd::kReadFailed;
    result.error = scan.error();
  }
  return result;
}

}  // namespace

ScanResult ScanFile(ReadableFile& file, std::uint64_t length, const Signatures& signatures,
                    BlockBuffer& block, ScanProgress* progress, ScanObserver* observer) {
  const std::int64_t steps = static_cast<std::int64_t>(length / block.block_size()) + 1;
  ScanProgress* shown = (progress != nullptr && steps > kProgressThreshold) ? progress : nullptr;
  if (shown) shown->ProgressBegin(steps);
  BlockScan scan(file, signatures, length, 0, length, block, observer);
  ScanResult result = Run(scan, length, shown, steps, observer);
  if (result.end == ScanEnd::kComplete && scan.whole_in_own_block(length)) block.Hold(file, length);
  if (shown) shown->ProgressEnd();
  return result;
}

ScanResult ScanPart(ReadableFile& file, std::uint64_t length, std::uint64_t begin,
                    std::uint64_t end, const Signatures& signatures, BlockBuffer& block,
                    ScanObserver* observer) {
  BlockScan scan(file, signatures, length, begin, std::min(end, length), block, observer);
  return Run(scan, length, nullptr, 0, observer);
}

}  // namespace veridune
