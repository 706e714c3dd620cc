#include "decode/stride_filter.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#define VERIDUNE_X86_FILTER 1
#include <immintrin.h>
#endif

namespace veridune::decode {
namespace {

constexpr std::uint8_t Rotated(std::uint8_t byte, unsigned bits) {
  return static_cast<std::uint8_t>((byte << bits) | (byte >> (8 - bits)));
}

bool RotatedOf(std::uint8_t byte, std::uint8_t plain) {
  for (unsigned bits = 1; bits < 8; ++bits) {
    if (byte == Rotated(plain, bits)) return true;
  }
  return false;
}

bool MarkedAt(const std::uint8_t* b) {
  for (std::size_t s : kStrides) {
    if ((b[0] ^ b[s]) == 'M' && (b[1] ^ b[s + 1]) == 'Z') return true;
  }
  if (static_cast<std::uint8_t>(b[0] - b[32]) == 'M' &&
      static_cast<std::uint8_t>(b[1] - b[33]) == 'Z') {
    return true;
  }
  if (b[32] == 0 && b[33] == 0 && RotatedOf(b[0], 'M') && RotatedOf(b[1], 'Z')) return true;
  const std::uint8_t k = static_cast<std::uint8_t>(b[32] - 32);
  if ((b[0] ^ k) == 'M' && (b[1] ^ static_cast<std::uint8_t>(k + 1)) == 'Z') return true;
  return (b[33] ^ b[1]) == 'M' && (b[32] ^ b[0]) == 'Z';
}

void MarkScalar(const std::uint8_t* data, std::size_t from, std::size_t lanes,
                std::uint64_t* hits) {
  for (std::size_t j = from; j < lanes; ++j) {
    if (MarkedAt(data + j)) hits[j / 64] |= std::uint64_t{1} << (j % 64);
  }
}

void ClearHits(std::size_t lanes, std::uint64_t* hits) {
  std::memset(hits, 0, (lanes + 63) / 64 * sizeof(std::uint64_t));
}

void PortableMark(const std::uint8_t* data, std::size_t lanes, std::uint64_t* hits) {
  ClearHits(lanes, hits);
  MarkScalar(data, 0, lanes, hits);
}

#if VERIDUNE_X86_FILTER

// 32 positions at a time in the compiler's own vectors: one AVX2 register, or two SSE2 ones,
// whichever the function it is inlined into is built for.
// Always inlined: no vector crosses a call, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef std::uint8_t Lanes __attribute__((vector_size(32)));

#define VERIDUNE_INLINE __attribute__((always_inline)) inline

VERIDUNE_INLINE Lanes Load(const std::uint8_t* at) {
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

VERIDUNE_INLINE Lanes Splat(std::uint8_t byte) { return Lanes{} + byte; }

VERIDUNE_INLINE Lanes Equal(Lanes a, Lanes b) { return (Lanes)(a == b); }

VERIDUNE_INLINE Lanes AnyOf(Lanes byte, std::uint8_t plain) {
  Lanes any = Equal(byte, Splat(Rotated(plain, 1)));
  for (unsigned bits = 2; bits < 8; ++bits) any |= Equal(byte, Splat(Rotated(plain, bits)));
  return any;
}

// 0xFF in each lane of the 32 positions from b that MarkedAt marks.
VERIDUNE_INLINE Lanes MarkLanes(const std::uint8_t* b) {
  const Lanes m = Splat('M');
  const Lanes z = Splat('Z');
  const Lanes a0 = Load(b);
  const Lanes a1 = Load(b + 1);
  const Lanes want0 = a0 ^ m;
  const Lanes want1 = a1 ^ z;
  Lanes hit = Lanes{};
  for (std::size_t s : kStrides) hit |= Equal(want0, Load(b + s)) & Equal(want1, Load(b + s + 1));
  const Lanes z0 = Load(b + 32);
  const Lanes z1 = Load(b + 33);
  hit |= Equal(a0 - z0, m) & Equal(a1 - z1, z);
  hit |= Equal(z0 | z1, Lanes{}) & AnyOf(a0, 'M') & AnyOf(a1, 'Z');
  const Lanes k = z0 - Splat(32);
  hit |= Equal(a0 ^ k, m) & Equal(a1 ^ (k + Splat(1)), z);
  hit |= Equal(a1 ^ z1, m) & Equal(a0 ^ z0, z);
  return hit;
}

// Where a chunk of 32 lanes may start: its last lane reads kStrideReach - 1 bytes on, and the
// vectors read no further than that.
constexpr std::size_t kChunk = 32;

void Sse2Mark(const std::uint8_t* data, std::size_t lanes, std::uint64_t* hits) {
  ClearHits(lanes, hits);
  std::size_t j = 0;
  for (; j + kChunk <= lanes; j += kChunk) {
    const Lanes hit = MarkLanes(data + j);
    __m128i low;
    __m128i high;
    std::memcpy(&low, &hit, 16);
    std::memcpy(&high, reinterpret_cast<const std::uint8_t*>(&hit) + 16, 16);
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                               static_cast<std::uint64_t>(_mm_movemask_epi8(high)) << 16;
    hits[j / 64] |= mask << (j % 64);
  }
  MarkScalar(data, j, lanes, hits);
}

#if !defined(_WIN32)
__attribute__((target("avx2"))) void Avx2Mark(const std::uint8_t* data, std::size_t lanes,
                                              std::uint64_t* hits) {
  ClearHits(lanes, hits);
  std::size_t j = 0;
  for (; j + kChunk <= lanes; j += kChunk) {
    const Lanes hit = MarkLanes(data + j);
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)hit));
    hits[j / 64] |= mask << (j % 64);
  }
  MarkScalar(data, j, lanes, hits);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

#undef VERIDUNE_INLINE

#endif  // VERIDUNE_X86_FILTER

constexpr StrideFilter kPortable{StrideFilterKind::kPortable, "portable", PortableMark};
#if VERIDUNE_X86_FILTER
constexpr StrideFilter kSse2{StrideFilterKind::kSse2, "sse2", Sse2Mark};
#if !defined(_WIN32)
constexpr StrideFilter kAvx2{StrideFilterKind::kAvx2, "avx2", Avx2Mark};
#endif
#endif

const StrideFilter* Implementation(StrideFilterKind kind) {
  switch (kind) {
    case StrideFilterKind::kPortable:
      return &kPortable;
#if VERIDUNE_X86_FILTER
    case StrideFilterKind::kSse2:
      return &kSse2;
#if !defined(_WIN32)
    case StrideFilterKind::kAvx2:
      return HasAvx2() ? &kAvx2 : nullptr;
#endif
#endif
    default:
      return nullptr;
  }
}

const StrideFilter& Fastest() {
  static const StrideFilter* const fastest = [] {
    for (StrideFilterKind kind : {StrideFilterKind::kAvx2, StrideFilterKind::kSse2}) {
      if (const StrideFilter* found = Implementation(kind)) return found;
    }
    return &kPortable;
  }();
  return *fastest;
}

std::atomic<const StrideFilter*> chosen_by_test{nullptr};

}  // namespace

const StrideFilter& ActiveStrideFilter() {
  const StrideFilter* chosen = chosen_by_test.load(std::memory_order_relaxed);
  return chosen != nullptr ? *chosen : Fastest();
}

std::vector<StrideFilterKind> AvailableStrideFilters() {
  std::vector<StrideFilterKind> kinds;
  for (StrideFilterKind kind :
       {StrideFilterKind::kPortable, StrideFilterKind::kSse2, StrideFilterKind::kAvx2}) {
    if (Implementation(kind) != nullptr) kinds.push_back(kind);
  }
  return kinds;
}

ScopedStrideFilter::ScopedStrideFilter(StrideFilterKind kind)
    : previous_(chosen_by_test.load(std::memory_order_relaxed)) {
  const StrideFilter* implementation = Implementation(kind);
  chosen_by_test.store(implementation != nullptr ? implementation : &Fastest(),
                       std::memory_order_relaxed);
}

ScopedStrideFilter::~ScopedStrideFilter() {
  chosen_by_test.store(previous_, std::memory_order_relaxed);
}

}  // namespace veridune::decode
