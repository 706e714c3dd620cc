#include "decode/text_finder.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define VERIDUNE_TEXT_SSE2 1
#if !defined(_WIN32)  // mingw-w64 cannot align 32-byte spills
#include <immintrin.h>
#define VERIDUNE_TEXT_AVX2 1
#endif
#endif

namespace veridune::decode {
namespace {

// A pattern is looked at only once this many bytes follow its anchor (or the file ends): the
// character after it, past a CR LF, in UTF-16.
constexpr std::size_t kLookAhead = 8;
// Line-break units between two characters of a pattern: LF, or CR LF.
constexpr int kMostBreaksBetween = 2;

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
  const V gap_before = Is(before, '\r') | Is(before, '\n') | Is(before, 0);
  const V gap_after = Is(after, '\r') | Is(after, '\n') | Is(after, 0);
  *hits = (Is(x, 'V') & (Is(before, 'T') | gap_before)) |
          (Is(x, 'W') & (Is(before, 'N') | gap_before)) |
          (Is(x, '1') & (Is(after, 'a') | gap_after)) |
          (Is(x, '5') & (Is(after, 'a') | Is(after, 'A')));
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
  const auto gap = [](std::uint8_t c) { return c == '\r' || c == '\n' || c == 0; };
  switch (*p) {
    case 'V':
      return p[-1] == 'T' || gap(p[-1]);
    case 'W':
      return p[-1] == 'N' || gap(p[-1]);
    case '1':
      return p[1] == 'a' || gap(p[1]);
    default:  // '5'
      return p[1] == 'a' || p[1] == 'A';
  }
}

// The first anchor in [p, end) whose pattern may hold, or end; begin is the window's first
// byte. 16 bytes a step where SSE2 is there (every x86-64), where an anchor is passed over at
// once unless the byte beside it may be its pattern's: T before V, N before W, a after 1 (or a
// line break, or UTF-16's zero byte, between), a or A after 5. One anchor in 64 random bytes,
// one in 4,096 with its neighbour. 32 bytes a step with AVX2 where the processor has it.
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

enum CharClass : std::uint8_t { kBase64Char = 1, kHexDigit = 2, kLineBreak = 4 };
constexpr std::array<std::uint8_t, 256> Classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = (internal::kBase64Values[c] >= 0 ? kBase64Char : 0) |
                 (internal::kHexValues[c] >= 0 ? kHexDigit : 0) |
                 (c == '\r' || c == '\n' ? kLineBreak : 0);
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = Classes();

bool IsD(int c) { return c == 'd' || c == 'D'; }
bool IsX(int c) { return c == 'x' || c == 'X'; }
bool IsAlphanumeric(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

TextFinder::TextFinder() { utf16_[1].counted_to = 1; }

void TextFinder::Add(std::uint64_t offset, Method method, std::uint8_t alignment) {
  if (found_.size() < kMostTextCandidates) found_.push_back({offset, method, alignment});
}

// The character of the unit at q: its byte, or -1 outside the window or, in UTF-16, where the
// unit's second byte is not zero.
static int CharAt(const std::uint8_t* bytes, std::uint64_t position, std::size_t n, std::uint64_t q,
                  TextWidth width) {
  if (q < position || q - position >= n) return -1;
  const int c = bytes[q - position];
  if (width == TextWidth::kUtf16 && (q + 1 - position >= n || bytes[q + 1 - position] != 0)) {
    return -1;
  }
  return c;
}

namespace {

struct Char {
  std::uint64_t at = 0;
  int c = -1;
};

}  // namespace

// The character next to the unit at q, before it (step < 0) or after it, past at most
// kMostBreaksBetween line breaks; c is -1 where there is none.
template <typename Window>
static Char Neighbour(const Window& window, std::uint64_t q, TextWidth width, int step) {
  const std::uint64_t unit = static_cast<std::uint64_t>(width);
  for (int i = 0; i <= kMostBreaksBetween; ++i) {
    if (step < 0 && q < unit) return {};
    q = step < 0 ? q - unit : q + unit;
    const int c = CharAt(window.bytes, window.position, window.n, q, width);
    if (c < 0) return {};
    if (!IsLineBreak(c)) return {q, c};
  }
  return {};
}

TextFinder::Counts TextFinder::CountBefore(const Window& window, Run& run, std::uint64_t p,
                                           TextWidth width, bool hex) {
  const std::uint8_t item = hex ? kHexDigit : kBase64Char;
  // Indexed from the run's counted end back: every byte there lies in the window.
  const std::uint8_t* bytes = window.bytes;
  const std::uint64_t base = window.position;
  const std::uint64_t step = static_cast<std::uint64_t>(width);
  std::uint64_t counted = 0;
  std::uint64_t after_break = kNoBreak;  // characters after the earliest line break met
  for (std::uint64_t q = p; q > run.counted_to;) {
    q -= step;
    const std::uint8_t cls =
        step == 1 || bytes[q + 1 - base] == 0 ? kClasses[bytes[q - base]] : std::uint8_t{0};
    if (cls & item) {
      ++counted;
    } else if (cls & kLineBreak) {
      after_break = counted;  // going back, each break met lies before the last
    } else {
      run = {p, counted, after_break};
      return {run.count, run.after_break};
    }
  }
  run.after_break = run.after_break != kNoBreak ? run.after_break + counted : after_break;
  run.count += counted;
  run.counted_to = p;
  return {run.count, run.after_break};
}

void TextFinder::AtBase64Anchor(const Window& window, std::uint64_t p, TextWidth width) {
  const Char before = Neighbour(window, p, width, -1);
  const Char after = Neighbour(window, p, width, 1);
  if (before.c < 0 || after.c < 0) return;
  const Method method = width == TextWidth::kNarrow ? Method::kBase64 : Method::kBase64Utf16;
  Run& run = width == TextWidth::kNarrow ? narrow_ : utf16_[p & 1];
  // Walks back from a character of the group to the group's first, each a base64 character.
  const auto group_start = [&](Char c, int back) {
    for (; back > 0 && Base64Value(c.c) >= 0; --back) c = Neighbour(window, c.at, width, -1);
    return Base64Value(c.c) >= 0 ? c.at : ~std::uint64_t{0};
  };
  switch (window.bytes[p - window.position]) {
    case 'V':  // "TV[o-r]", the T first in its group
      if (before.c != 'T' || after.c < 'o' || after.c > 'r') return;
      if (!CountBefore(window, run, p, width, false).Places(1, 4, 1)) return;
      Add(before.at, method, 0);
      return;
    case '1': {  // "[0EUk]1a", the 1 third in its group
      if (std::strchr("0EUk", before.c) == nullptr || after.c != 'a') return;
      if (!CountBefore(window, run, p, width, false).Places(2, 4, 2)) return;
      const std::uint64_t start = group_start(before, 1);
      if (start != ~std::uint64_t{0}) Add(start, method, 1);
      return;
    }
    case 'W': {  // "?NW[g-v]", the N last in its group and the ? of a value 1 mod 4
      if (before.c != 'N' || after.c < 'g' || after.c > 'v') return;
      const Char third = Neighbour(window, before.at, width, -1);
      if (Base64Value(third.c) < 0 || Base64Value(third.c) % 4 != 1) return;
      if (!CountBefore(window, run, p, width, false).Places(0, 4, 4)) return;
      const std::uint64_t start = group_start(third, 2);
      if (start != ~std::uint64_t{0}) Add(start, method, 2);
      return;
    }
    default:
      return;
  }
}

void TextFinder::AtHexAnchor(const Window& window, std::uint64_t p) {
  const auto at = [&](std::uint64_t q) { return window.At(q); };
  if (at(p + 1) != 'a' && at(p + 1) != 'A') return;
  // \x4d\x5a
  if (at(p - 1) == 'x' && at(p - 2) == '\\') {
    if (IsD(at(p - 3)) && at(p - 4) == '4' && at(p - 5) == 'x' && at(p - 6) == '\\') {
      Add(p - 6, Method::kHex, 0);
    }
    return;
  }
  // 0x4d, 0x5a: a comma between the two, and blanks or line breaks beside it.
  if (IsX(at(p - 1)) && at(p - 2) == '0') {
    if (HexValue(at(p + 2)) >= 0) return;
    std::uint64_t q = p - 3;
    int commas = 0;
    for (int i = 0; i < 16; ++i, --q) {
      const int c = at(q);
      if (c == ',') {
        ++commas;
      } else if (c != ' ' && c != '\t' && !IsLineBreak(c)) {
        break;
      }
    }
    if (commas == 1 && IsD(at(q)) && at(q - 1) == '4' && IsX(at(q - 2)) && at(q - 3) == '0' &&
        !IsAlphanumeric(at(q - 4))) {
      Add(q - 3, Method::kHex, 0);
    }
    return;
  }
  // 4d5a, the 4 first in its pair.
  const Char d = Neighbour(window, p, TextWidth::kNarrow, -1);
  if (!IsD(d.c)) return;
  const Char four = Neighbour(window, d.at, TextWidth::kNarrow, -1);
  if (four.c != '4') return;
  if (!CountBefore(window, hex_, p, TextWidth::kNarrow, true).Places(0, 2, 2)) return;
  Add(four.at, Method::kHex, 0);
}

void TextFinder::Examine(const Window& window, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return;
  const std::uint8_t* bytes = window.bytes + (from - window.position);
  const std::uint8_t* const end = window.bytes + (to - window.position);
  for (bytes = NextAnchor(window.bytes, bytes, end); bytes < end;
       bytes = NextAnchor(window.bytes, bytes + 1, end)) {
    const std::uint64_t p = window.position + static_cast<std::uint64_t>(bytes - window.bytes);
    if (*bytes == '5') {
      AtHexAnchor(window, p);
    } else {
      AtBase64Anchor(window, p, TextWidth::kNarrow);
      if (window.At(p + 1) == 0) AtBase64Anchor(window, p, TextWidth::kUtf16);
    }
  }
  // Every run brought to the end, so that the next window need not look behind it.
  CountBefore(window, narrow_, to, TextWidth::kNarrow, false);
  CountBefore(window, hex_, to, TextWidth::kNarrow, true);
  for (std::uint64_t parity = 0; parity < 2; ++parity) {
    const std::uint64_t end = (to & 1) == parity ? to : to - 1;
    if (end > utf16_[parity].counted_to) {
      CountBefore(window, utf16_[parity], end, TextWidth::kUtf16, false);
    }
  }
  examined_ = to;
}

void TextFinder::Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  if (position > seen_) {
    // Bytes never given: what came before ends as at a file's end, and all starts again.
    Examine({stitch_.data(), seen_ - tail_n_, tail_n_}, examined_, seen_);
    narrow_ = hex_ = {position, 0};
    for (std::uint64_t parity = 0; parity < 2; ++parity) {
      utf16_[parity] = {position + ((position ^ parity) & 1), 0};
    }
    seen_ = examined_ = position;
    tail_n_ = 0;
  }
  if (position + n <= seen_) return;
  const std::size_t skip = static_cast<std::size_t>(seen_ - position);
  data += skip;
  n -= skip;
  position = seen_;
  // The tail and the block's first bytes side by side: the anchors near the edge between.
  const std::size_t head = std::min(n, kTail);
  std::memcpy(stitch_.data() + tail_n_, data, head);
  const std::uint64_t stitched_end = position + head;
  if (stitched_end >= examined_ + kLookAhead) {
    Examine({stitch_.data(), position - tail_n_, tail_n_ + head}, examined_,
            stitched_end - kLookAhead);
  }
  if (n > head) Examine({data, position, n}, examined_, position + n - kLookAhead);
  if (n >= kTail) {
    std::memcpy(stitch_.data(), data + n - kTail, kTail);
    tail_n_ = kTail;
  } else {
    const std::size_t total = tail_n_ + head;
    const std::size_t keep = std::min(total, kTail);
    std::memmove(stitch_.data(), stitch_.data() + total - keep, keep);
    tail_n_ = keep;
  }
  seen_ = position + n;
}

void TextFinder::Finish(std::uint64_t /*length*/, std::vector<EncodedCandidate>* candidates) {
  Examine({stitch_.data(), seen_ - tail_n_, tail_n_}, examined_, seen_);
  std::sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.alignment < b.alignment;
  });
  for (const Found& found : found_) {
    EncodedCandidate candidate;
    candidate.offset = found.offset;
    candidate.encoding.method = found.method;
    if (found.method != Method::kHex) candidate.encoding.key = {found.alignment};
    candidates->push_back(std::move(candidate));
  }
  found_.clear();
}

}  // namespace veridune::decode
