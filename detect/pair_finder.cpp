/*
 * Searches a byte range for an M followed by a Z, and can keep just the pairs whose header offset
 * has two zero high bytes. Each vector search takes large steps while a whole step fits before
 * end, then passes the rest to the next narrower search, down to a byte-by-byte loop. The searches
 * are plain functions without state, grouped in constant tables. A scan gets its table from
 * ActivePairSearch, which prefers the process-wide choice of a ScopedPairSearch and otherwise asks
 * the processor once for the widest search it can run.
 */
#include "detect/pair_finder.h"

#include <atomic>
#include <cstring>

#include "detect/pe_layout.h"

#if defined(__x86_64__) && defined(__SSE2__)
// Where this stays undefined, the later #if tests read it as 0, leaving only the portable search.
#define VERIDUNE_X86_SEARCH 1
#include <immintrin.h>
#endif

namespace veridune {
namespace {

// The header offset's two high bytes, from the M.
constexpr std::size_t kHighByte = pe::kNewHeaderOffset + 2;
constexpr std::size_t kTopByte = pe::kNewHeaderOffset + 3;

// Whether the offset's two high bytes of the pair at j are 0.
inline bool HighOffsetBytesZero(const std::uint8_t* data, std::size_t j) {
  // The offset is little-endian, so both bytes are 0 exactly when it is below 65536: 0x00000080
  // passes, 0x00010000 has a 1 in byte 62 and fails.
  return (data[j + kHighByte] | data[j + kTopByte]) == 0;
}

// Finishes the tail the SSE2 search leaves, under 16 positions. The M must lie before end but its
// Z may be data[end], so that byte must be readable.
std::size_t ScalarNextPair(const std::uint8_t* data, std::size_t from, std::size_t end) {
  for (std::size_t j = from; j < end; ++j) {
    if (data[j] == 'M' && data[j + 1] == 'Z') return j;
  }
  return end;
}

// Byte 63 of a pair at end - 1 is data[end + 62], so the caller must stop end 63 bytes short of
// its buffer's end. In a block of 4096 bytes end is at most 4033, and the last byte read is
// data[4095].
std::size_t ScalarNextCandidate(const std::uint8_t* data, std::size_t from, std::size_t end) {
  for (std::size_t j = from; j < end; ++j) {
    if (data[j] == 'M' && data[j + 1] == 'Z' && HighOffsetBytesZero(data, j)) return j;
  }
  return end;
}

// Portable: the library's memchr finds each Z; only a Z looks back for its M.
std::size_t PortableNextPair(const std::uint8_t* data, std::size_t from, std::size_t end) {
  std::size_t j = from;
  while (j < end) {
    // The search covers data[j + 1] to data[end], the places a Z can take when its M is in [j,
    // end). With j = 0 and end = 4 it looks at bytes 1 to 4. It also keeps z - 1 at or after j, so
    // the look back never leaves the range.
    const void* found = std::memchr(data + j + 1, 'Z', end - j);
    if (found == nullptr) return end;
    const std::size_t z = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[z - 1] == 'M') return z - 1;
    // No pair is skipped: position z holds a Z, so it cannot be an M, and the next search starts
    // at z + 1.
    j = z;
  }
  return end;
}

std::size_t PortableNextCandidate(const std::uint8_t* data, std::size_t from, std::size_t end) {
  std::size_t j = from;
  // A rejected pair moves the start one past its M, so the loop advances each time. Once j reaches
  // end, PortableNextPair returns end and the loop stops.
  while ((j = PortableNextPair(data, j, end)) < end) {
    if (HighOffsetBytesZero(data, j)) return j;
    ++j;
  }
  return end;
}

#if VERIDUNE_X86_SEARCH

// A bit for each of the 16 positions from j that holds M followed by Z.
inline unsigned PairMask16(const std::uint8_t* data, std::size_t j) {
  // Two unaligned loads one byte apart put each byte and its successor in the same lane, so bit k
  // stands for the pair at j + k. Together they read data[j] to data[j + 16].
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + 1));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
      _mm_cmpeq_epi8(here, _mm_set1_epi8('M')), _mm_cmpeq_epi8(next, _mm_set1_epi8('Z')))));
}

// A bit for each of the 16 positions from j whose offset's high bytes are both 0.
inline unsigned HighZeroMask16(const std::uint8_t* data, std::size_t j) {
  const __m128i high =
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + kHighByte)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + j + kTopByte)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())));
}

std::size_t Sse2NextPair(const std::uint8_t* data, std::size_t from, std::size_t end) {
  std::size_t j = from;
  // A step needs 32 whole positions before end, so its last load stops at data[end] at the latest.
  for (; j + 32 <= end; j += 32) {
    // The second mask fills bits 16 to 31, so the lowest set bit is the earliest pair: a first
    // pair at j + 20 gives bit 20. A count of trailing zeros is undefined for 0, hence the test
    // before it.
    const std::uint32_t mask = PairMask16(data, j) | PairMask16(data, j + 16) << 16;
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  for (; j + 16 <= end; j += 16) {
    const unsigned mask = PairMask16(data, j);
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return ScalarNextPair(data, j, end);
}

std::size_t Sse2NextCandidate(const std::uint8_t* data, std::size_t from, std::size_t end) {
  std::size_t j = from;
  for (; j + 32 <= end; j += 32) {
    std::uint32_t mask = PairMask16(data, j) | PairMask16(data, j + 16) << 16;
    // Most of the work ends here when the block has no pair, sparing the two extra loads per half
    // for the offset bytes.
    if (mask == 0) continue;
    mask &= HighZeroMask16(data, j) | HighZeroMask16(data, j + 16) << 16;
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  for (; j + 16 <= end; j += 16) {
    const unsigned mask = PairMask16(data, j) & HighZeroMask16(data, j);
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return ScalarNextCandidate(data, j, end);
}

// The AVX2 functions keep every vector in registers and are never called with one: some
// compilers for Windows cannot align 32-byte values on the stack.
#define VERIDUNE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Leaves the result as a vector of 0xFF and 0 bytes, so that callers can test two of them together
// before making any bit mask.
VERIDUNE_AVX2 __m256i PairBits32(const std::uint8_t* data, std::size_t j) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + 1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('M')),
                          _mm256_cmpeq_epi8(next, _mm256_set1_epi8('Z')));
}

VERIDUNE_AVX2 std::uint32_t Mask32(__m256i bits) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(bits));
}

VERIDUNE_AVX2 std::uint32_t HighZeroMask32(const std::uint8_t* data, std::size_t j) {
  const __m256i high =
      _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + kHighByte)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + j + kTopByte)));
  return Mask32(_mm256_cmpeq_epi8(high, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) std::size_t Avx2NextPair(const std::uint8_t* data, std::size_t from,
                                                         std::size_t end) {
  std::size_t j = from;
  for (; j + 64 <= end; j += 64) {
    const __m256i low = PairBits32(data, j);
    const __m256i high = PairBits32(data, j + 32);
    // testz of a value with itself is true only when all its bits are 0, so one test dismisses 64
    // positions.
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // The mask cannot be 0 here, because the test above has found a pair.
    const std::uint64_t mask = Mask32(low) | static_cast<std::uint64_t>(Mask32(high)) << 32;
    return j + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  for (; j + 32 <= end; j += 32) {
    const std::uint32_t mask = Mask32(PairBits32(data, j));
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return Sse2NextPair(data, j, end);
}

__attribute__((target("avx2"))) std::size_t Avx2NextCandidate(const std::uint8_t* data,
                                                              std::size_t from, std::size_t end) {
  std::size_t j = from;
  for (; j + 64 <= end; j += 64) {
    const __m256i low = PairBits32(data, j);
    const __m256i high = PairBits32(data, j + 32);
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
    const std::uint64_t mask =
        (Mask32(low) & HighZeroMask32(data, j)) |
        static_cast<std::uint64_t>(Mask32(high) & HighZeroMask32(data, j + 32)) << 32;
    // Unlike in Avx2NextPair, the mask can be 0 here: pairs were found, but the offset bytes may
    // have ruled out every one.
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  for (; j + 32 <= end; j += 32) {
    const std::uint32_t mask = Mask32(PairBits32(data, j)) & HighZeroMask32(data, j);
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return Sse2NextCandidate(data, j, end);
}

#undef VERIDUNE_AVX2

// AVX-512: 64 positions a vector, their tests straight into mask registers, so that a step of
// 128 positions costs four loads and four compares (AVX2 spends eight loads on as many). The
// same care for Windows as AVX2's.
#define VERIDUNE_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

VERIDUNE_AVX512 std::uint64_t PairMask64(const std::uint8_t* data, std::size_t j) {
  // The mask of Ms limits the second compare, so a bit survives only where the Z follows.
  const __mmask64 m = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + j), _mm512_set1_epi8('M'));
  return _cvtmask64_u64(
      _mm512_mask_cmpeq_epi8_mask(m, _mm512_loadu_si512(data + j + 1), _mm512_set1_epi8('Z')));
}

VERIDUNE_AVX512 std::uint64_t HighZeroMask64(const std::uint8_t* data, std::size_t j) {
  const __m512i high = _mm512_or_si512(_mm512_loadu_si512(data + j + kHighByte),
                                       _mm512_loadu_si512(data + j + kTopByte));
  // testn sets a bit where the byte ANDed with itself is 0, that is, where both offset bytes are
  // 0.
  return _cvtmask64_u64(_mm512_testn_epi8_mask(high, high));
}

__attribute__((target("avx512f,avx512bw"))) std::size_t Avx512NextPair(const std::uint8_t* data,
                                                                       std::size_t from,
                                                                       std::size_t end) {
  std::size_t j = from;
  for (; j + 128 <= end; j += 128) {
    const std::uint64_t low = PairMask64(data, j);
    const std::uint64_t high = PairMask64(data, j + 64);
    if ((low | high) == 0) continue;
    return low != 0 ? j + static_cast<std::size_t>(__builtin_ctzll(low))
                    : j + 64 + static_cast<std::size_t>(__builtin_ctzll(high));
  }
  for (; j + 64 <= end; j += 64) {
    const std::uint64_t mask = PairMask64(data, j);
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  // Fewer than 64 positions remain. From 0 to 200, for example, one step of 128 and one of 64
  // leave 8, which fall through the AVX2 and SSE2 loops to the scalar one.
  return Avx2NextPair(data, j, end);
}

__attribute__((target("avx512f,avx512bw"))) std::size_t Avx512NextCandidate(
    const std::uint8_t* data, std::size_t from, std::size_t end) {
  std::size_t j = from;
  for (; j + 128 <= end; j += 128) {
    std::uint64_t low = PairMask64(data, j);
    std::uint64_t high = PairMask64(data, j + 64);
    if ((low | high) == 0) continue;
    // The offset bytes are loaded only for a half that has pairs, and the low half is settled
    // first so that the earliest candidate is returned.
    if (low != 0) low &= HighZeroMask64(data, j);
    if (low != 0) return j + static_cast<std::size_t>(__builtin_ctzll(low));
    if (high != 0) high &= HighZeroMask64(data, j + 64);
    if (high != 0) return j + 64 + static_cast<std::size_t>(__builtin_ctzll(high));
  }
  for (; j + 64 <= end; j += 64) {
    std::uint64_t mask = PairMask64(data, j);
    if (mask != 0) mask &= HighZeroMask64(data, j);
    if (mask != 0) return j + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  return Avx2NextCandidate(data, j, end);
}

#undef VERIDUNE_AVX512

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// AVX-512BW implies AVX2 on every processor that has it; both are asked all the same, since the
// AVX-512 search ends its buffers with AVX2's.
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw");
}

#endif  // VERIDUNE_X86_SEARCH

// The functions in these tables do not check the processor themselves; Fastest and Implementation
// do so before handing out an AVX2 or AVX-512 table.
constexpr PairSearch kPortable{PairSearchKind::kPortable, "portable", PortableNextPair,
                               PortableNextCandidate};
#if VERIDUNE_X86_SEARCH
constexpr PairSearch kSse2{PairSearchKind::kSse2, "sse2", Sse2NextPair, Sse2NextCandidate};
constexpr PairSearch kAvx2{PairSearchKind::kAvx2, "avx2", Avx2NextPair, Avx2NextCandidate};
constexpr PairSearch kAvx512{PairSearchKind::kAvx512, "avx512", Avx512NextPair,
                             Avx512NextCandidate};
#endif

const PairSearch& Fastest() {
#if VERIDUNE_X86_SEARCH
  // A static local is initialised once, even when several threads arrive together, so the
  // processor is queried on the first call only.
  static const PairSearch& fastest = HasAvx512() ? kAvx512 : HasAvx2() ? kAvx2 : kSse2;
  return fastest;
#else
  return kPortable;
#endif
}

// Returns null for a kind this build or processor cannot run; callers use that as the test of
// availability.
const PairSearch* Implementation(PairSearchKind kind) {
  switch (kind) {
    case PairSearchKind::kPortable:
      return &kPortable;
#if VERIDUNE_X86_SEARCH
    case PairSearchKind::kSse2:
      return &kSse2;
    case PairSearchKind::kAvx2:
      return HasAvx2() ? &kAvx2 : nullptr;
    case PairSearchKind::kAvx512:
      return HasAvx512() ? &kAvx512 : nullptr;
#else
    default:
      return nullptr;
#endif
  }
  return nullptr;
}

// Null means no override. Relaxed order is enough because the pointer leads only to constants,
// with no other data to publish alongside it.
std::atomic<const PairSearch*> chosen_by_test{nullptr};

}  // namespace

// A BlockScan keeps the reference it gets at construction, so a later change of choice affects
// only scans begun afterwards.
const PairSearch& ActivePairSearch() {
  const PairSearch* chosen = chosen_by_test.load(std::memory_order_relaxed);
  return chosen != nullptr ? *chosen : Fastest();
}

std::vector<PairSearchKind> AvailablePairSearches() {
  std::vector<PairSearchKind> kinds;
  for (PairSearchKind kind : {PairSearchKind::kPortable, PairSearchKind::kSse2,
                              PairSearchKind::kAvx2, PairSearchKind::kAvx512}) {
    if (Implementation(kind) != nullptr) kinds.push_back(kind);
  }
  return kinds;
}

// The old choice is saved before the new one is stored. A kind that is not available selects the
// fastest search instead, even when an outer object had chosen another.
ScopedPairSearch::ScopedPairSearch(PairSearchKind kind)
    : previous_(chosen_by_test.load(std::memory_order_relaxed)) {
  const PairSearch* implementation = Implementation(kind);
  chosen_by_test.store(implementation != nullptr ? implementation : &Fastest(),
                       std::memory_order_relaxed);
}

// Nested objects must end in reverse order of creation, since each puts back what it found; the
// outermost one normally restores null, and with it the default.
ScopedPairSearch::~ScopedPairSearch() {
  chosen_by_test.store(previous_, std::memory_order_relaxed);
}

}  // namespace veridune
