#include "decode/binary_finder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

#include "decode/byte_transform.h"
#include "decode/stride_filter.h"
#include "detect/little_endian.h"
#include "detect/scanner.h"

namespace veridune::decode {
namespace {

// The DOS header's bytes that are zero in nearly every program: 0x1C to 0x3B; e_ovno (0x1A,
// 0x1B) is zero in every program of Debian's Wine, NSIS and mingw-w64 too, which gives room
// for two key lengths more.
constexpr std::uint64_t kZeroBegin = 0x1C;
constexpr std::uint64_t kWideZeroBegin = 0x1A;
constexpr std::uint64_t kZeroEnd = 0x3C;
constexpr std::uint64_t kOffsetField = pe::kNewHeaderOffset;  // e_lfanew, 4 bytes
// Bytes a position's test reads after it, and before it (a reversed image's header lies
// below its M: 63 bytes down, the first of them the position's 30th below).
constexpr std::uint64_t kAhead = kStrideReach;
constexpr std::uint64_t kBehind = 30;
// A reversed image's M lies this far above the position its test starts from.
constexpr std::uint64_t kReversedM = 33;
// What the window keeps before the next position to examine: a signature's reach above a
// candidate's M, below a reversed one's.
constexpr std::uint64_t kKeep = kHeaderReach + pe::kDosHeaderSize + kBehind;

bool OffsetInRange(std::uint32_t e) { return e > kMinHeaderOffset && e < kMaxHeaderOffset; }

// Where, in the zero run, the key byte that meets each of the header's first 64 bytes lies,
// for each key length: a table, since the finder's closer look must stay cheap at every
// position of a crafted file.
struct KeyPlaces {
  std::uint8_t at[kLongestXorKey + 3][64];
};

constexpr KeyPlaces MakeKeyPlaces() {
  KeyPlaces places{};
  for (std::uint64_t length = 1; length <= kLongestXorKey + 2; ++length) {
    const std::uint64_t zero_begin = length <= kLongestXorKey ? kZeroBegin : kWideZeroBegin;
    for (std::uint64_t i = 0; i < 64; ++i) {
      places.at[length][i] =
          static_cast<std::uint8_t>(zero_begin + (i + length * 64 - zero_begin) % length);
    }
  }
  return places;
}

constexpr KeyPlaces kKeyPlaces = MakeKeyPlaces();

}  // namespace

// A candidate whose signature's bytes lie beyond what has been seen.
struct BinaryFinder::Pending {
  std::uint64_t offset;  // of the byte that decodes to its M
  Method method;
  std::uint8_t key[kLongestXorKey + 2];
  std::size_t key_size;
  std::uint32_t header_offset;

  EncodedCandidate Candidate() const {
    return {offset, {method, std::vector<std::uint8_t>(key, key + key_size)}};
  }
};

bool BinaryFinder::LaterSignature(const Pending& a, const Pending& b) {
  return a.offset + a.header_offset > b.offset + b.header_offset;
}

BinaryFinder::BinaryFinder(const Signatures& signatures, std::uint64_t start)
    : signatures_(signatures),
      start_(start),
      window_start_(start),
      block_start_(start),
      block_end_(start),
      seen_(start),
      next_(start) {}
BinaryFinder::~BinaryFinder() = default;

void BinaryFinder::Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) {
  if (position + n <= seen_ || position > seen_) return;  // nothing new, or a gap
  const std::size_t skip = static_cast<std::size_t>(seen_ - position);
  data += skip;
  n -= skip;
  // The block is read where it lies; the window gains its first bytes only, so that every
  // position before the block has its tests' bytes in one place.
  window_.insert(window_.end(), data, data + std::min<std::size_t>(n, kAhead));
  block_ = data;
  block_start_ = seen_;
  block_end_ = seen_ + n;
  seen_ += n;
  SettlePending(false, 0);
  if (seen_ >= kAhead) Examine(seen_ - kAhead + 1);
  SettlePending(false, 0);
  // Keep what a test can read again: the window becomes the last bytes seen. A small block is
  // appended and the window's front dropped only once it holds twice what is kept, so that
  // small blocks cost their own bytes, not the window's, each.
  const std::uint64_t keep_from = std::max(window_start_, next_ > kKeep ? next_ - kKeep : 0);
  if (keep_from >= block_start_) {
    window_.assign(data + (keep_from - block_start_), data + n);
    window_start_ = keep_from;
  } else {
    window_.resize(static_cast<std::size_t>(block_start_ - window_start_));
    window_.insert(window_.end(), data, data + n);
    if (keep_from - window_start_ > kKeep) {
      window_.erase(window_.begin(),
                    window_.begin() + static_cast<std::ptrdiff_t>(keep_from - window_start_));
      window_start_ = keep_from;
    }
  }
  block_ = nullptr;
  block_start_ = block_end_ = seen_;
}

void BinaryFinder::Examine(std::uint64_t end) {
  const StrideFilter& filter = ActiveStrideFilter();
  std::uint64_t p = next_;
  // Positions before kBehind would read before the file in the reversed test, which needs
  // 64 bytes below its M anyway: they are tested by the forward transforms alone.
  while (p < end && found_.size() < kMostBinaryCandidates) {
    // A run of lanes lies wholly before the block or in it.
    const std::uint64_t run_end = p < block_start_ ? std::min(end, block_start_) : end;
    const std::size_t lanes = static_cast<std::size_t>(std::min<std::uint64_t>(run_end - p, 4096));
    std::uint64_t xor_hits[4096 / 64];
    std::uint64_t other_hits[4096 / 64];
    filter.mark(Pointer(p), lanes, xor_hits, other_hits);
    for (std::size_t word = 0; word * 64 < lanes; ++word) {
      for (std::uint64_t bits = xor_hits[word]; bits != 0; bits &= bits - 1) {
        TryXor(p + word * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
      }
      for (std::uint64_t bits = other_hits[word]; bits != 0; bits &= bits - 1) {
        ExamineAt(p + word * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
      }
    }
    p += lanes;
  }
  next_ = std::max(next_, end);
}

void BinaryFinder::ExamineAt(std::uint64_t p) {
  TryAdd(p);
  TryRol(p);
  TryXorIndex(p);
  if (p >= start_ + kBehind) TryReversed(p);
}

void BinaryFinder::TryXor(std::uint64_t p) {
  const std::uint8_t* b = Pointer(p);
  // The lengths some stride that holds "MZ" admits.
  std::uint64_t lengths = 0;
  for (std::size_t k = 0; k < kStrides.size(); ++k) {
    if (XorMarkedAt(b, k)) lengths |= kAnchorLengths[k];
  }
  for (; lengths != 0; lengths &= lengths - 1) {
    const std::uint64_t length = static_cast<unsigned>(__builtin_ctzll(lengths)) + 1;
    const std::uint64_t zero_begin = length <= kLongestXorKey ? kZeroBegin : kWideZeroBegin;
    const std::uint8_t* place = kKeyPlaces.at[length];
    if ((b[0] ^ b[place[0]]) != 'M' || (b[1] ^ b[place[1]]) != 'Z') continue;
    // The zero run repeats the key.
    const std::size_t run = static_cast<std::size_t>(kZeroEnd - zero_begin);
    if (length < run && std::memcmp(b + zero_begin, b + zero_begin + length, run - length) != 0) {
      continue;
    }
    std::uint8_t field[4];
    for (std::uint64_t k = 0; k < 4; ++k) {
      field[k] = b[kOffsetField + k] ^ b[place[kOffsetField + k]];
    }
    const std::uint32_t e = LittleEndian32(field);
    if (!OffsetInRange(e)) continue;
    std::uint8_t key[kLongestXorKey + 2];
    std::uint8_t any = 0;
    for (std::uint64_t i = 0; i < length; ++i) {
      key[i] = b[place[i]];
      any |= key[i];
    }
    if (any == 0) return;  // the plain scan's
    Propose(p, Method::kXor, key, length, e);
    return;  // the shortest length is the key's period
  }
}

void BinaryFinder::TryAdd(std::uint64_t p) {
  const std::uint8_t* b = Pointer(p);
  const std::uint8_t k = b[32];
  if (k == 0 || static_cast<std::uint8_t>(b[0] - k) != 'M' ||
      static_cast<std::uint8_t>(b[1] - k) != 'Z') {
    return;
  }
  for (std::uint64_t i = kZeroBegin; i < kZeroEnd; ++i) {
    if (b[i] != k) return;
  }
  std::uint8_t field[4];
  for (std::uint64_t i = 0; i < 4; ++i)
    field[i] = static_cast<std::uint8_t>(b[kOffsetField + i] - k);
  const std::uint32_t e = LittleEndian32(field);
  if (OffsetInRange(e)) Propose(p, Method::kAdd, &k, 1, e);
}

void BinaryFinder::TryRol(std::uint64_t p) {
  const std::uint8_t* b = Pointer(p);
  for (unsigned bits = 1; bits < 8; ++bits) {
    if (b[0] != RotateLeft('M', bits) || b[1] != RotateLeft('Z', bits)) continue;
    for (std::uint64_t i = kZeroBegin; i < kZeroEnd; ++i) {
      if (b[i] != 0) return;
    }
    std::uint8_t field[4];
    for (std::uint64_t i = 0; i < 4; ++i) field[i] = RotateLeft(b[kOffsetField + i], 8 - bits);
    const std::uint32_t e = LittleEndian32(field);
    const std::uint8_t count = static_cast<std::uint8_t>(bits);
    if (OffsetInRange(e)) Propose(p, Method::kRol, &count, 1, e);
    return;
  }
}

void BinaryFinder::TryXorIndex(std::uint64_t p) {
  const std::uint8_t* b = Pointer(p);
  const std::uint8_t k = static_cast<std::uint8_t>(b[32] - 32);
  if ((b[0] ^ k) != 'M' || (b[1] ^ static_cast<std::uint8_t>(k + 1)) != 'Z') return;
  for (std::uint64_t i = kZeroBegin; i < kZeroEnd; ++i) {
    if (b[i] != static_cast<std::uint8_t>(k + i)) return;
  }
  std::uint8_t field[4];
  for (std::uint64_t i = 0; i < 4; ++i) {
    field[i] = b[kOffsetField + i] ^ static_cast<std::uint8_t>(k + kOffsetField + i);
  }
  const std::uint32_t e = LittleEndian32(field);
  if (OffsetInRange(e)) Propose(p, Method::kXorIndex, &k, 1, e);
}

void BinaryFinder::TryReversed(std::uint64_t p) {
  // The image's byte i lies at m - i.
  const std::uint64_t m = p + kReversedM;
  const std::uint8_t key = At(m - 32);
  if ((At(m) ^ key) != 'M' || (At(m - 1) ^ key) != 'Z') return;
  for (std::uint64_t i = kZeroBegin; i < kZeroEnd; ++i) {
    if (At(m - i) != key) return;
  }
  std::uint8_t field[4];
  for (std::uint64_t i = 0; i < 4; ++i) field[i] = At(m - kOffsetField - i) ^ key;
  const std::uint32_t e = LittleEndian32(field);
  // Its signature lies below, among the bytes seen: settled at once.
  if (!OffsetInRange(e) || m < start_ + e + 3) return;
  std::uint8_t signature[4];
  for (std::uint64_t i = 0; i < 4; ++i) signature[i] = At(m - e - i) ^ key;
  if (!signatures_.Matches(signature)) return;
  if (key == 0) {
    found_.push_back({m, {Method::kReversed, {}}});
  } else {
    found_.push_back({m, {Method::kReversedXor, {key}}});
  }
}

void BinaryFinder::Propose(std::uint64_t offset, Method method, const std::uint8_t* key,
                           std::size_t key_size, std::uint32_t header_offset) {
  Pending candidate{offset, method, {}, key_size, header_offset};
  std::memcpy(candidate.key, key, key_size);
  if (offset + header_offset + 4 > seen_) {
    pending_.push_back(candidate);
    std::push_heap(pending_.begin(), pending_.end(), LaterSignature);
  } else if (SignatureMatches(candidate) && found_.size() < kMostBinaryCandidates) {
    found_.push_back(candidate.Candidate());
  }
}

bool BinaryFinder::SignatureMatches(const Pending& candidate) const {
  std::uint8_t bytes[4];
  for (std::uint64_t k = 0; k < 4; ++k)
    bytes[k] = At(candidate.offset + candidate.header_offset + k);
  DecodeInPlace(candidate.method, candidate.key, candidate.key_size, candidate.header_offset, bytes,
                4);
  return signatures_.Matches(bytes);
}

void BinaryFinder::SettlePending(bool at_end, std::uint64_t length) {
  // The candidate whose signature's bytes end first is on top.
  while (!pending_.empty()) {
    const Pending& candidate = pending_.front();
    const std::uint64_t signature_end = candidate.offset + candidate.header_offset + 4;
    if (signature_end > seen_ && !at_end) return;
    // At the end, one whose signature lies past the file is no header.
    if (signature_end <= seen_ && signature_end <= (at_end ? length : seen_) &&
        SignatureMatches(candidate) && found_.size() < kMostBinaryCandidates) {
      found_.push_back(candidate.Candidate());
    }
    std::pop_heap(pending_.begin(), pending_.end(), LaterSignature);
    pending_.pop_back();
  }
}

void BinaryFinder::Finish(std::uint64_t length, std::vector<EncodedCandidate>* candidates) {
  // A reversed image's test reads no byte above its M: those whose M lies among the file's
  // last bytes, past the forward tests' reach, are tested here.
  for (std::uint64_t p = std::max(next_, start_ + kBehind); p + kReversedM < seen_; ++p) {
    if (found_.size() >= kMostBinaryCandidates) break;
    const std::uint8_t* b = Pointer(p);
    if ((b[33] ^ b[1]) == 'M' && (b[32] ^ b[0]) == 'Z') TryReversed(p);
  }
  SettlePending(true, length);
  std::vector<EncodedCandidate> found = std::move(found_);
  auto order = [](const EncodedCandidate& a, const EncodedCandidate& b) {
    return std::tie(a.offset, a.encoding.method, a.encoding.key) <
           std::tie(b.offset, b.encoding.method, b.encoding.key);
  };
  std::sort(found.begin(), found.end(), order);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const EncodedCandidate& c = found[i];
    if (i > 0 && found[i - 1].offset == c.offset) {
      const EncodedCandidate& before = found[i - 1];
      // The same decoding twice: XOR 80 is ADD 80.
      if (before.encoding.method == c.encoding.method && before.encoding.key == c.encoding.key) {
        continue;
      }
      if (c.encoding.method == Method::kAdd && c.encoding.key == std::vector<std::uint8_t>{0x80} &&
          before.encoding.method == Method::kXor && before.encoding.key == c.encoding.key) {
        continue;
      }
    }
    candidates->push_back(c);
  }
  found_.clear();
  pending_.clear();
}

}  // namespace veridune::decode
