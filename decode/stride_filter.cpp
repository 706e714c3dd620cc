/*
 * Marks, as bits, the positions in a buffer where an encoded "MZ" header may begin, with one
 * bitmap for repeating XOR keys and one for the other byte transforms. The tests need no key: they
 * derive it from bytes further on that are expected to be zero in the image. A portable loop
 * defines the tests, and SSE2 and AVX2 versions apply them to many positions at once and leave the
 * tail to that loop. The fastest version the machine supports is picked once, unless a scoped
 * override is in force.
 */
#include "decode/stride_filter.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#define VERIDUNE_X86_FILTER 1
#include <immintrin.h>
#endif

namespace veridune::decode {
namespace {

// For example 'M' is 0x4D, and rotated by 1 it becomes 0x9A; the cast drops the bits shifted above
// the byte.
constexpr std::uint8_t Rotated(std::uint8_t byte, unsigned bits) {
  return static_cast<std::uint8_t>((byte << bits) | (byte >> (8 - bits)));
}

bool RotatedOf(std::uint8_t byte, std::uint8_t plain) {
  for (unsigned bits = 1; bits < 8; ++bits) {
    if (byte == Rotated(plain, bits)) return true;
  }
  return false;
}

bool AnyXorMarkedAt(const std::uint8_t* b) {
  for (std::size_t k = 0; k < kStrides.size(); ++k) {
    if (XorMarkedAt(b, k)) return true;
  }
  return false;
}

// Each test takes image bytes 32 and 33 to be zero, so their encoded values reveal the key.
bool OtherMarkedAt(const std::uint8_t* b) {
  // With the constant 5, 'M' is stored as 0x52 and the zero as 0x05, and the difference is 0x4D
  // again. The casts keep the subtraction modulo 256.
  if (static_cast<std::uint8_t>(b[0] - b[32]) == 'M' &&
      static_cast<std::uint8_t>(b[1] - b[33]) == 'Z') {
    return true;
  }
  // Rotation leaves a zero byte zero. The two letters are matched separately and may fit different
  // bit counts, so this lets through more than true images.
  if (b[32] == 0 && b[33] == 0 && RotatedOf(b[0], 'M') && RotatedOf(b[1], 'Z')) return true;
  // A zero at index 32 is stored as k + 32, which gives back k; the second letter then meets k +
  // 1.
  const std::uint8_t k = static_cast<std::uint8_t>(b[32] - 32);
  if ((b[0] ^ k) == 'M' && (b[1] ^ static_cast<std::uint8_t>(k + 1)) == 'Z') return true;
  // In a reversed image the M is the higher byte, at b[33], with Z at b[32] and the two zeros at
  // b[1] and b[0]. The marked position is thus 33 below the M. A key of zero covers plain
  // reversal.
  return (b[33] ^ b[1]) == 'M' && (b[32] ^ b[0]) == 'Z';
}

// Position 70 is bit 6 of word 1. Bits are only ever set, so the caller must clear the maps first.
// Each position reads at least 33 bytes past itself, so data must extend that far beyond the last
// lane.
void MarkScalar(const std::uint8_t* data, std::size_t from, std::size_t lanes,
                std::uint64_t* xor_hits, std::uint64_t* other_hits) {
  for (std::size_t j = from; j < lanes; ++j) {
    if (AnyXorMarkedAt(data + j)) xor_hits[j / 64] |= std::uint64_t{1} << (j % 64);
    if (OtherMarkedAt(data + j)) other_hits[j / 64] |= std::uint64_t{1} << (j % 64);
  }
}

void ClearHits(std::size_t lanes, std::uint64_t* xor_hits, std::uint64_t* other_hits) {
  // Rounds up to whole words: 65 lanes need two.
  std::memset(xor_hits, 0, (lanes + 63) / 64 * sizeof(std::uint64_t));
  std::memset(other_hits, 0, (lanes + 63) / 64 * sizeof(std::uint64_t));
}

void PortableMark(const std::uint8_t* data, std::size_t lanes, std::uint64_t* xor_hits,
                  std::uint64_t* other_hits) {
  ClearHits(lanes, xor_hits, other_hits);
  MarkScalar(data, 0, lanes, xor_hits, other_hits);
}

#if VERIDUNE_X86_FILTER

// Positions a vector at a time in the compiler's own vectors: one AVX2 register of 32 lanes,
// or one SSE2 register of 16, whichever the function they are inlined into is built for.
// Always inlined: no vector crosses a call, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef std::uint8_t Lanes16 __attribute__((vector_size(16)));
typedef std::uint8_t Lanes32 __attribute__((vector_size(32)));

#define VERIDUNE_INLINE __attribute__((always_inline)) inline

template <typename V>
VERIDUNE_INLINE V Load(const std::uint8_t* at) {
  V v;
  // memcpy allows a load from any address, whereas dereferencing a vector pointer would require
  // alignment.
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename V>
VERIDUNE_INLINE V Equal(V a, V b) {
  // The comparison yields signed lanes of all ones or all zeros; the cast brings them back to V so
  // that they combine with & and |.
  return (V)(a == b);
}

template <typename V>
VERIDUNE_INLINE bool IsZero(V v) {
  std::uint64_t words[sizeof v / 8];
  std::memcpy(words, &v, sizeof v);
  std::uint64_t any = 0;
  for (std::uint64_t word : words) any |= word;
  return any == 0;
}

// The bytes each test compares with, made once a call rather than once a vector.
template <typename V>
struct Constants {
  V m, z, thirty_two, one;
  V rotated_m[7], rotated_z[7];
};

template <typename V>
VERIDUNE_INLINE Constants<V> MakeConstants() {
  Constants<V> c;
  // Adding a scalar to a zero vector copies it into every lane.
  c.m = V{} + 'M';
  c.z = V{} + 'Z';
  c.thirty_two = V{} + 32;
  c.one = V{} + 1;
  for (unsigned bits = 1; bits < 8; ++bits) {
    c.rotated_m[bits - 1] = V{} + Rotated('M', bits);
    c.rotated_z[bits - 1] = V{} + Rotated('Z', bits);
  }
  return c;
}

// 0xFF in each lane of the positions from b that the XOR test marks (*xor_lanes) and that
// the others mark (*other_lanes). The XOR test's offset bytes are looked at only where a
// stride's "MZ" holds somewhere among the lanes: rare in ordinary bytes.
template <typename V>
VERIDUNE_INLINE void MarkLanes(const std::uint8_t* b, const Constants<V>& c, V* xor_lanes,
                               V* other_lanes) {
  const V a0 = Load<V>(b);
  const V a1 = Load<V>(b + 1);
  // The key bytes that would turn these lanes into "MZ", to be compared with the bytes one stride
  // further on, where a zero in the image would show the same key bytes.
  const V want0 = a0 ^ c.m;
  const V want1 = a1 ^ c.z;
  V stride_mz = V{};
  for (std::size_t s : kStrides) {
    stride_mz |= Equal(want0, Load<V>(b + s)) & Equal(want1, Load<V>(b + s + 1));
  }
  V xor_hit = V{};
  // stride_mz mixes all the strides, so it can only rule lanes out. The loop below tests again per
  // stride, because the "MZ" match and the anchor match must hold for the same one.
  if (!IsZero(stride_mz)) {
    const V high0 = Load<V>(b + 62);
    const V high1 = Load<V>(b + 63);
    for (std::size_t k = 0; k < kStrides.size(); ++k) {
      const std::size_t s = kStrides[k];
      const std::size_t h = kAnchors[k];
      xor_hit |= Equal(want0, Load<V>(b + s)) & Equal(want1, Load<V>(b + s + 1)) &
                 Equal(high0, Load<V>(b + 62 - h)) & Equal(high1, Load<V>(b + 63 - h));
    }
  }
  *xor_lanes = xor_hit;
  // From here on the tests mirror OtherMarkedAt in the same order, and byte lanes wrap modulo 256
  // as its casts do. The two must change together, since the tail of each buffer goes through the
  // scalar version.
  const V z0 = Load<V>(b + 32);
  const V z1 = Load<V>(b + 33);
  V hit = Equal(a0 - z0, c.m) & Equal(a1 - z1, c.z);
  V rotated_m = V{};
  V rotated_z = V{};
  for (int r = 0; r < 7; ++r) {
    rotated_m |= Equal(a0, c.rotated_m[r]);
    rotated_z |= Equal(a1, c.rotated_z[r]);
  }
  hit |= Equal(z0 | z1, V{}) & rotated_m & rotated_z;
  const V k = z0 - c.thirty_two;
  hit |= Equal(a0 ^ k, c.m) & Equal(a1 ^ (k + c.one), c.z);
  hit |= Equal(a1 ^ z1, c.m) & Equal(a0 ^ z0, c.z);
  *other_lanes = hit;
}

VERIDUNE_INLINE std::uint64_t Mask(Lanes16 lanes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)lanes));
}

void Sse2Mark(const std::uint8_t* data, std::size_t lanes, std::uint64_t* xor_hits,
              std::uint64_t* other_hits) {
  ClearHits(lanes, xor_hits, other_hits);
  const Constants<Lanes16> c = MakeConstants<Lanes16>();
  std::size_t j = 0;
  // 16 divides 64, so a group's bits land at shift 0, 16, 32 or 48 and never straddle two words.
  for (; j + 16 <= lanes; j += 16) {
    Lanes16 xor_lanes;
    Lanes16 other_lanes;
    MarkLanes(data + j, c, &xor_lanes, &other_lanes);
    xor_hits[j / 64] |= Mask(xor_lanes) << (j % 64);
    other_hits[j / 64] |= Mask(other_lanes) << (j % 64);
  }
  MarkScalar(data, j, lanes, xor_hits, other_hits);
}

#if !defined(_WIN32)
// Only this function is built for AVX2, so it may run only after HasAvx2 has said yes;
// Implementation sees to that.
__attribute__((target("avx2"))) void Avx2Mark(const std::uint8_t* data, std::size_t lanes,
                                              std::uint64_t* xor_hits, std::uint64_t* other_hits) {
  ClearHits(lanes, xor_hits, other_hits);
  const Constants<Lanes32> c = MakeConstants<Lanes32>();
  std::size_t j = 0;
  for (; j + 32 <= lanes; j += 32) {
    Lanes32 xor_lanes;
    Lanes32 other_lanes;
    MarkLanes(data + j, c, &xor_lanes, &other_lanes);
    // The movemask result is a signed int whose top bit is lane 31. Without the step through
    // uint32_t, a hit there would be sign-extended and mark the 32 positions above as well.
    xor_hits[j / 64] |= static_cast<std::uint64_t>(
                            static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)xor_lanes)))
                        << (j % 64);
    other_hits[j / 64] |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                              _mm256_movemask_epi8((__m256i)other_lanes)))
                          << (j % 64);
  }
  // The vectors' upper halves cleared before any code of SSE's encoding runs (the scalar
  // rest, the text finder after): GCC leaves them dirty at this tail call, and on this
  // project's machine the text finder's SSE2 loop ran at less than half its speed after it.
  _mm256_zeroupper();
  MarkScalar(data, j, lanes, xor_hits, other_hits);
}

bool HasAvx2() {
  // Fills in the data that __builtin_cpu_supports reads, in case this runs before the static
  // constructors have.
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

// Null means that this build or this processor lacks the kind; kinds that were not compiled in
// fall to the default label.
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
  // A function-local static is initialised once even when several threads arrive together, so the
  // processor is queried for this choice a single time.
  static const StrideFilter* const fastest = [] {
    for (StrideFilterKind kind : {StrideFilterKind::kAvx2, StrideFilterKind::kSse2}) {
      if (const StrideFilter* found = Implementation(kind)) return found;
    }
    return &kPortable;
  }();
  return *fastest;
}

// Null means no override. Relaxed order is enough, because the pointer only leads to constants
// that exist before any thread starts.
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
  // An unavailable kind falls back to the fastest filter, so a caller that needs a particular one
  // should check AvailableStrideFilters first.
  chosen_by_test.store(implementation != nullptr ? implementation : &Fastest(),
                       std::memory_order_relaxed);
}

// Puts back what was in force before, so nested overrides must end in the reverse order of their
// creation.
ScopedStrideFilter::~ScopedStrideFilter() {
  chosen_by_test.store(previous_, std::memory_order_relaxed);
}

}  // namespace veridune::decode
