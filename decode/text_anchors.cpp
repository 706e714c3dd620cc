#include "decode/text_anchors.h"

#include <algorithm>
#include <cstring>

#include "decode/text_alphabet.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define VERIDUNE_TEXT_SSE2 1
#if !defined(_WIN32)  // mingw-w64 cannot align 32-byte spills
#include <immintrin.h>
#define VERIDUNE_TEXT_AVX2 1
#endif
#endif

namespace veridune::decode::internal {
namespace {

// The anchors: the character of each pattern looked for first. Base64 of "MZ" holds "TV" when
// the M starts a 3-byte group, "1a" after one byte of its group and "NW" after two; hex holds
// "5a" in every form.
constexpr std::array<bool, 256> Anchors() {
  std::array<bool, 256> anchors{};
  anchors['V'] = anchors['1'] = anchors['W'] = anchors['5'] = true;
  return anchors;
}
constexpr std::array<bool, 256> kAnchors = Anchors();

#ifdef VERIDUNE_TEXT_SSE2
// NextAnchor's test a vector of positions at a time, in the compiler's own vectors: 16 with
// SSE2, 32 with AVX2, whichever the function it is inlined into is built for. Always inlined:
// no vector crosses a call, so the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef std::uint8_t Text16 __attribute__((vector_size(16)));
typedef std::uint8_t Text32 __attribute__((vector_size(32)));

template <typename V>
__attribute__((always_inline)) inline V Is(V bytes, std::uint8_t c) {
  return (V)(bytes == (V{} + c));
}

// *hits: 0xFF at each position from p the test passes. Its vectors stay inside (out through a
// pointer), as an AVX2 caller's may not cross a call built without it.
template <typename V>
__attribute__((always_inline)) inline void AnchorHits(const std::uint8_t* p, V* hits) {
  V x, before, after;
  std::memcpy(&x, p, sizeof x);
  std::memcpy(&before, p - 1, sizeof before);
  std::memcpy(&after, p + 1, sizeof after);
  // What may begin or end a gap or join (IsLineBreak, IsBlank, IsQuote), or UTF-16's zero
  // byte. Written out: a lambda taking a vector need not be inlined.
  const V gap_before = Is(before, '\r') | Is(before, '\n') | Is(before, ' ') | Is(before, '\t') |
                       Is(before, '"') | Is(before, '\'') | Is(before, 0);
  const V gap_after = Is(after, '\r') | Is(after, '\n') | Is(after, ' ') | Is(after, '\t') |
                      Is(after, '"') | Is(after, '\'') | Is(after, 0);
  *hits = (Is(x, 'V') & (Is(before, 'T') | gap_before)) |
          (Is(x, 'W') & (Is(before, 'N') | gap_before)) |
          (Is(x, '1') & (Is(after, 'a') | gap_after)) |
          (Is(x, '5') & (Is(after, 'a') | Is(after, 'A') | gap_after));
}

#if VERIDUNE_TEXT_AVX2
// The test 32 bytes a step, from p > the window's first byte: the anchor it stopped at
// (*found), or where fewer than 33 bytes are left.
__attribute__((target("avx2"))) const std::uint8_t* Avx2NextAnchor(const std::uint8_t* p,
                                                                   const std::uint8_t* end,
                                                                   bool* found) {
  for (; end - p >= 33; p += 32) {
    Text32 hits;
    AnchorHits(p, &hits);
    if (const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)hits));
        mask != 0) {
      _mm256_zeroupper();
      *found = true;
      return p + __builtin_ctz(mask);
    }
  }
  // Cleared before the SSE2 code that follows runs: dirty upper halves slow it down.
  _mm256_zeroupper();
  return p;
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif
#endif

// NextAnchor's test for one anchor byte, from p - 1 to p + 1.
bool MayHold(const std::uint8_t* p) {
  const auto gap = [](std::uint8_t c) {
    return c == 0 || IsLineBreak(c) || IsBlank(c) || IsQuote(c);
  };
  switch (*p) {
    case 'V':
      return p[-1] == 'T' || gap(p[-1]);
    case 'W':
      return p[-1] == 'N' || gap(p[-1]);
    case '1':
      return p[1] == 'a' || gap(p[1]);
    default:  // '5'
      return p[1] == 'a' || p[1] == 'A' || gap(p[1]);
  }
}

}  // namespace

// The first anchor in [p, end) whose pattern may hold, or end; begin is the window's first
// byte. 16 bytes a step where SSE2 is there (every x86-64), where an anchor is passed over at
// once unless the byte beside it may be its pattern's: T before V, N before W, a after 1, a or
// A after 5, or what may begin a gap or join, or UTF-16's zero byte, between. One anchor in 64
// random bytes, about one in 2,000 with its neighbour. 32 bytes a step with AVX2 where the
// processor has it.
const std::uint8_t* NextAnchor(const std::uint8_t* begin, const std::uint8_t* p,
                               const std::uint8_t* end) {
#ifdef VERIDUNE_TEXT_SSE2
  // The next bytes first, one at a time, by the same test: where anchors are dense (a
  // crafted text) the next is among them, and a vector step would be begun again at each.
  if (p == begin && p < end && kAnchors[*p]) return p;
  if (p == begin) ++p;
  for (const std::uint8_t* stop = p + std::min<std::ptrdiff_t>(end - p, 8); p < stop; ++p) {
    if (kAnchors[*p] && (end - p < 2 || MayHold(p))) return p;
  }
#if VERIDUNE_TEXT_AVX2
  static const bool avx2 = HasAvx2();
  if (avx2) {
    bool found = false;
    p = Avx2NextAnchor(p, end, &found);
    if (found) return p;
  }
#endif
  for (; end - p >= 17; p += 16) {
    Text16 hits;
    AnchorHits(p, &hits);
    if (const int mask = _mm_movemask_epi8((__m128i)hits); mask != 0) {
      return p + __builtin_ctz(mask);
    }
  }
#else
  (void)begin;
#endif
  while (p < end && !kAnchors[*p]) ++p;
  return p;
}

}  // namespace veridune::decode::internal
