// Finds Windows images stored by a byte transform: XORed with a repeating key of 1 to 32
// bytes at any phase, each byte plus a constant, rotated left by 1 to 7 bits, XORed with a key
// that grows by one a byte, or reversed (also XORed with one byte).
//
// What gives each away is the DOS header's bytes 0x1C to 0x3B, zero in nearly every program:
// under a XOR key they hold the key itself, whatever its phase, so "M Z" at the image's first
// two bytes is the key's first two bytes XOR "MZ", met again s bytes on for every stride s in
// 28..58 that a key's length divides; under the other transforms they hold one byte (ADD, the
// reversed XOR), zeros (ROL) or a count (the growing key). A position passes only if its
// decoded header passes the scanner's rule (e_lfanew within its bounds, a signature of the
// table there), checked here from the bytes seen; the confirmation (decode/confirm.h) then
// reads the image through its decoded view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/encoding.h"
#include "detect/signatures.h"

namespace veridune::decode {

// The most candidates one file yields: a crafted file of encoded headers would otherwise cost
// a decoded view and its facts for each.
inline constexpr std::size_t kMostBinaryCandidates = 256;
// The longest repeating XOR key found in any program; two bytes longer where e_ovno (0x1A) is
// zero too, as in every program of Debian's Wine, NSIS and mingw-w64.
inline constexpr std::size_t kLongestXorKey = 32;

class BinaryFinder : public CandidateFinder {
 public:
  // The signature table is the scanner's and must outlive the finder. A finder of a part of a
  // file is fed from start on: no test reads a byte before it, so an image whose bytes lie
  // below start is not found (the parts' lead-in, decode/finders_in_parts.h, covers them).
  explicit BinaryFinder(const Signatures& signatures, std::uint64_t start = 0);
  ~BinaryFinder() override;

  void Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) override;
  void Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) override;

 private:
  struct Pending;
  void Examine(std::uint64_t end);
  void ExamineAt(std::uint64_t p);
  void TryXor(std::uint64_t p);
  void TryAdd(std::uint64_t p);
  void TryRol(std::uint64_t p);
  void TryXorIndex(std::uint64_t p);
  void TryReversed(std::uint64_t p);
  // A candidate whose M is at offset and whose header offset decodes to header_offset: kept if
  // its signature decodes to one of the table, at once or once its bytes have been seen.
  void Propose(std::uint64_t offset, Method method, const std::uint8_t* key, std::size_t key_size,
               std::uint32_t header_offset);
  bool SignatureMatches(const Pending& candidate) const;
  static bool LaterSignature(const Pending& a, const Pending& b);
  void SettlePending(bool at_end, std::uint64_t length);
  // The byte at a file position seen and kept, from the block being fed or the window.
  std::uint8_t At(std::uint64_t position) const {
    if (position >= block_start_ && position < block_end_) return block_[position - block_start_];
    return window_[static_cast<std::size_t>(position - window_start_)];
  }
  // Where the bytes of a position's tests lie: in the block from its start on, else in the
  // window.
  const std::uint8_t* Pointer(std::uint64_t position) const {
    if (block_ != nullptr && position >= block_start_) return block_ + (position - block_start_);
    return window_.data() + (position - window_start_);
  }

  const Signatures& signatures_;
  const std::uint64_t start_;  // the first byte fed
  // The last bytes seen, from window_start_: all of them between blocks; while a block is
  // fed, those before it and its first few.
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  const std::uint8_t* block_ = nullptr;  // the block being fed, read where it lies
  std::uint64_t block_start_ = 0;
  std::uint64_t block_end_ = 0;
  std::uint64_t seen_ = 0;        // the bytes given so far
  std::uint64_t next_ = 0;        // positions before it have been examined
  std::vector<Pending> pending_;  // a heap, by where their signatures end
  std::vector<EncodedCandidate> found_;
};

}  // namespace veridune::decode
