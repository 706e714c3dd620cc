#include "decode/text_finder.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define VERIDUNE_TEXT_SSE2 1
#endif

namespace veridune::decode {
namespace {

// The most units of a gap between two characters of a pattern (blank lines, indentation).
constexpr int kMostGap = 64;
// The most units one step from a character of a pattern to the next spans: a join's quotes
// and what lies between, or a gap, and the character.
constexpr std::size_t kMostStep = std::max<std::size_t>(kMostJoin + 2, kMostGap) + 1;
// A pattern is looked at only once this many bytes follow its anchor (or the file ends): the
// character after it past a gap or join, in UTF-16.
constexpr std::size_t kLookAhead = 2 * (kMostStep + 2);
// The farthest a pattern looks back from its anchor: four characters, in UTF-16; the tail
// holds it beside the look-ahead.
static_assert(TextFinder::kTail >= kLookAhead + 2 * (4 * kMostStep + 8));

// The anchors: the character of each pattern looked for first. Base64 of "MZ" holds "TV" when
// the M starts a 3-byte group, "1a" after one byte of its group and "NW" after two; hex holds
// "5a" in every form.
constexpr std::array<bool, 256> Anchors() {
  std::array<bool, 256> anchors{};
  anchors['V'] = anchors['1'] = anchors['W'] = anchors['5'] = true;
  return anchors;
}
constexpr std::array<bool, 256> kAnchors = Anchors();

// The first anchor in [p, end), or end: 16 bytes a step where SSE2 is there (every x86-64),
// since most bytes of most files are none.
const std::uint8_t* NextAnchor(const std::uint8_t* p, const std::uint8_t* end) {
#ifdef VERIDUNE_TEXT_SSE2
  const __m128i v = _mm_set1_epi8('V');
  const __m128i one = _mm_set1_epi8('1');
  const __m128i w = _mm_set1_epi8('W');
  const __m128i five = _mm_set1_epi8('5');
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, v), _mm_cmpeq_epi8(x, one)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, w), _mm_cmpeq_epi8(x, five)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  while (p < end && !kAnchors[*p]) ++p;
  return p;
}

enum CharClass : std::uint8_t {
  kBase64Char = 1,
  kHexDigit = 2,
  kLineBreak = 4,
  kBlank = 8,
  kQuote = 16,
  kJoinChar = 32,
};
// What may lie in a run of items besides them: a unit of none of these ends it.
constexpr std::uint8_t kBetweenItems = kLineBreak | kBlank | kQuote | kJoinChar;
constexpr std::array<std::uint8_t, 256> Classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    classes[c] = (internal::kBase64Values[c] >= 0 ? kBase64Char : 0) |
                 (internal::kHexValues[c] >= 0 ? kHexDigit : 0) |
                 (IsLineBreak(c) ? kLineBreak : 0) | (IsBlank(c) ? kBlank : 0) |
                 (IsQuote(c) ? kQuote : 0) | (IsJoinChar(c) ? kJoinChar : 0);
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = Classes();

// Where a forward walk of a run stands after a unit.
enum RunState : std::uint8_t {
  kNoRun,      // no item since the last unit that ends a run
  kAfterItem,  // an item
  kBlanks,     // an item, then blanks
  kGap,        // an item, then blanks and line breaks, one at least
  kInJoin,     // an item, then a quote and join characters
  kAfterJoin,  // an item, then a whole join
};

bool IsD(int c) { return c == 'd' || c == 'D'; }
bool IsX(int c) { return c == 'x' || c == 'X'; }
bool IsAlphanumeric(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

TextFinder::TextFinder() { utf16_[1].counted_to = hex_utf16_[1].counted_to = 1; }

void TextFinder::Add(std::uint64_t offset, Method method, std::uint8_t alignment) {
  if (found_.size() < kMostTextCandidates) found_.push_back({offset, method, alignment});
}

namespace {

struct Char {
  std::uint64_t at = 0;
  int c = -1;
};

// Past the gap or join at q, which follows a character: the offset of the unit after it, or
// q where there is none within the pattern's bounds.
template <typename Window>
[[gnu::noinline]] std::uint64_t SkipForward(const Window& window, std::uint64_t q,
                                            TextWidth width) {
  const std::uint64_t unit = static_cast<std::uint64_t>(width);
  int c = window.CharAt(q, width);
  if (IsQuote(c)) {
    std::uint64_t at = q + unit;
    for (int i = 0; i <= kMostJoin; ++i, at += unit) {
      const int d = window.CharAt(at, width);
      if (d == c) return at + unit;
      if (!IsJoinChar(d)) break;
    }
    return q;
  }
  bool line_break = false;
  std::uint64_t at = q;
  for (int i = 0; i < kMostGap && (IsBlank(c) || IsLineBreak(c)); ++i) {
    line_break |= IsLineBreak(c);
    at += unit;
    c = window.CharAt(at, width);
  }
  return line_break && !IsBlank(c) && !IsLineBreak(c) ? at : q;
}

// The same backwards: q is the unit after the gap or join; the offset it begins at, or q.
template <typename Window>
[[gnu::noinline]] std::uint64_t SkipBack(const Window& window, std::uint64_t q, TextWidth width) {
  const std::uint64_t unit = static_cast<std::uint64_t>(width);
  if (q < unit) return q;
  int c = window.CharAt(q - unit, width);
  if (IsQuote(c)) {
    std::uint64_t at = q - unit;
    for (int i = 0; i <= kMostJoin && at >= unit; ++i) {
      at -= unit;
      const int d = window.CharAt(at, width);
      if (d == c) return at;
      if (!IsJoinChar(d)) break;
    }
    return q;
  }
  bool line_break = false;
  std::uint64_t at = q;
  for (int i = 0; i < kMostGap && (IsBlank(c) || IsLineBreak(c)); ++i) {
    line_break |= IsLineBreak(c);
    at -= unit;
    c = at >= unit ? window.CharAt(at - unit, width) : -1;
  }
  return line_break && !IsBlank(c) && !IsLineBreak(c) ? at : q;
}

// Units that may begin a gap or join.
bool MayJoin(int c) { return c >= 0 && (kClasses[c] & (kBlank | kLineBreak | kQuote)) != 0; }
// Whether c is the character a base64 pattern needs before its anchor: T before V ("TV[o-r]"),
// one of 0 E U k before 1 ("[0EUk]1a"), N before W ("?NW[g-v]").
bool BeforeHolds(int anchor, int c) {
  return anchor == 'V'   ? c == 'T'
         : anchor == '1' ? c == '0' || c == 'E' || c == 'U' || c == 'k'
                         : c == 'N';
}
// Whether a unit beside a blank leaves it a lone blank between words, no gap.
bool EndsBlanks(int c) { return c < 0 || (kClasses[c] & (kBlank | kLineBreak)) == 0; }

// The character after the one at q, past a gap or join between them (c is -1 where none).
template <typename Window>
[[gnu::always_inline]] inline Char After(const Window& window, std::uint64_t q, TextWidth width) {
  const std::uint64_t unit = static_cast<std::uint64_t>(width);
  const std::uint64_t next = q + unit;
  const int c = window.CharAt(next, width);
  if (!MayJoin(c) || (IsBlank(c) && EndsBlanks(window.CharAt(next + unit, width)))) {
    return {next, c};
  }
  const std::uint64_t at = SkipForward(window, next, width);
  return {at, window.CharAt(at, width)};
}

// The character before the one at q, the same way.
template <typename Window>
[[gnu::always_inline]] inline Char Before(const Window& window, std::uint64_t q, TextWidth width) {
  const std::uint64_t unit = static_cast<std::uint64_t>(width);
  if (q < unit) return {};
  const int c = window.CharAt(q - unit, width);
  if (!MayJoin(c) ||
      (IsBlank(c) && (q < 2 * unit || EndsBlanks(window.CharAt(q - 2 * unit, width))))) {
    return {q - unit, c};
  }
  const std::uint64_t end = SkipBack(window, q, width);
  if (end < unit) return {};
  return {end - unit, window.CharAt(end - unit, width)};
}

}  // namespace

namespace {

// The class of the unit at q in a window: its byte's, or none where a UTF-16 unit's second
// byte is not zero.
template <std::uint64_t kStep>
struct Units {
  static constexpr std::uint64_t step = kStep;
  const std::uint8_t* bytes;
  std::uint64_t base;
  std::uint8_t ClassAt(std::uint64_t q) const {
    return kStep == 1 || bytes[q + 1 - base] == 0 ? kClasses[bytes[q - base]] : std::uint8_t{0};
  }
  int ByteAt(std::uint64_t q) const { return bytes[q - base]; }
};

}  // namespace

template <std::uint64_t kStep>
bool TextFinder::CountItemsAndLineBreaks(const Window& window, Run& run, std::uint64_t p,
                                         std::uint8_t item, std::uint64_t* stop) {
  const Units<kStep> units{window.bytes, window.position};
  constexpr std::uint64_t step = kStep;
  // Walking back: the items met, the items after the latest and the earliest line breaks
  // between two of them, whether line breaks follow the last item or precede the first.
  std::uint64_t items = 0;
  std::uint64_t after_latest = kNone;
  std::uint64_t after_earliest = kNone;
  bool trailing = false;
  bool leading = false;
  std::uint64_t q = p;
  for (; q > run.counted_to; q -= step) {
    const std::uint8_t cls = units.ClassAt(q - step);
    if (cls & item) {
      if (leading) {
        if (after_latest == kNone) after_latest = items;
        after_earliest = items;
        leading = false;
      }
      ++items;
    } else if (cls & kLineBreak) {
      trailing |= items == 0;
      leading = items > 0;
    } else {
      break;
    }
  }
  *stop = q;
  if (q == run.counted_to && run.state == kAfterItem && !trailing && !leading &&
      after_latest == kNone) {
    run.count += items;  // the run goes on, items only
    run.counted_to = p;
    return true;
  }
  Run start = run;
  if (q > run.counted_to) {
    // A unit that ends every run begins the stretch afresh; any other may be a gap's or a
    // join's, which the walk forward reads.
    if ((units.ClassAt(q - step) & (item | kBetweenItems)) != 0) return false;
    start = Run{q};
  } else if (run.state == kInJoin) {
    return false;
  }
  if (items == 0) {
    if (trailing) {
      start.state = start.state == kAfterItem || start.state == kBlanks || start.state == kGap
                        ? kGap
                        : kNoRun;
    }
  } else {
    // Whether the first item goes on with the run before it, past a gap or join.
    bool goes_on = false;
    bool joined = false;
    switch (start.state) {
      case kAfterItem:
        goes_on = true;
        joined = leading;
        break;
      case kBlanks:
        goes_on = joined = leading;
        break;
      case kGap:
        goes_on = joined = true;
        break;
      case kAfterJoin:
        goes_on = joined = !leading;
        break;
      default:
        break;
    }
    if (!goes_on) {
      start.count = 0;
      start.first = start.last = kNone;
    } else if (joined) {
      if (start.first == kNone) start.first = start.count;
      start.last = start.count;
    }
    if (after_latest != kNone) {
      if (start.first == kNone) start.first = start.count + items - after_earliest;
      start.last = start.count + items - after_latest;
    }
    start.count += items;
    start.state = trailing ? kGap : kAfterItem;
  }
  start.counted_to = p;
  run = start;
  return true;
}

TextFinder::Counts TextFinder::CountBefore(const Window& window, Run& run, std::uint64_t p,
                                           TextWidth width, bool hex) {
  std::uint64_t q = p;
  const std::uint8_t item = hex ? kHexDigit : kBase64Char;
  const bool counted = width == TextWidth::kNarrow
                           ? CountItemsAndLineBreaks<1>(window, run, p, item, &q)
                           : CountItemsAndLineBreaks<2>(window, run, p, item, &q);
  if (!counted) {
    if (width == TextWidth::kNarrow) {
      WalkRun<1>(window, run, q, p, item);
    } else {
      WalkRun<2>(window, run, q, p, item);
    }
  }
  switch (run.state) {
    case kAfterItem:
      return {run.count, run.first == kNone ? kNone : run.count - run.first,
              run.last == kNone ? kNone : run.count - run.last};
    case kGap:
    case kAfterJoin:  // an item here goes on past the gap or join
      return {run.count, run.first == kNone ? 0 : run.count - run.first, 0};
    default:
      return {0, kNone, kNone};
  }
}

template <std::uint64_t kStep>
void TextFinder::WalkRun(const Window& window, Run& run, std::uint64_t q, std::uint64_t p,
                         std::uint8_t item) {
  const std::uint8_t in_run = item | kBetweenItems;
  const Units<kStep> units{window.bytes, window.position};
  constexpr std::uint64_t step = kStep;
  // Back from q (all items and line breaks from there to p) to where a run begins whatever
  // came before, so that only the run p is in is walked forward: past a unit that ends every
  // run, past a join character that is no item outside a join (a comma between words), or at
  // an item that is no join character after blanks with no line break among them (words of
  // prose). Each unit is looked at twice at most.
  while (q > run.counted_to) {
    const std::uint8_t cls = units.ClassAt(q - step);
    if ((cls & in_run) == 0) break;
    if ((cls & (item | kBlank | kLineBreak | kQuote)) == 0) {
      // Inside a join only if a quote opens the join characters before it.
      std::uint64_t r = q - step;
      int n = 0;
      while (r > run.counted_to && n < kMostJoin && (units.ClassAt(r - step) & kJoinChar) != 0) {
        r -= step;
        ++n;
      }
      if (r == run.counted_to) {
        if (run.state == kInJoin) q = r;
        break;
      }
      if ((units.ClassAt(r - step) & kQuote) == 0 || n >= kMostJoin) break;
      q = r;
      continue;
    }
    if ((cls & kBlank) != 0 && q < p && (units.ClassAt(q) & (item | kJoinChar)) == item) {
      std::uint64_t r = q - step;
      while (r > run.counted_to && (units.ClassAt(r - step) & kBlank) != 0) r -= step;
      if (r > run.counted_to && (units.ClassAt(r - step) & kLineBreak) == 0) break;
    }
    q -= step;
  }
  if (q > run.counted_to) run = Run{q};
  for (; q < p; q += step) {
    const std::uint8_t cls = units.ClassAt(q);
    switch (run.state) {
      case kAfterItem:
        if (cls & item) {
          ++run.count;
          continue;
        }
        if (cls & (kBlank | kLineBreak)) {
          run.state = cls & kLineBreak ? kGap : kBlanks;
          continue;
        }
        if (cls & kQuote) {
          run.state = kInJoin;
          run.quote = static_cast<std::uint8_t>(units.ByteAt(q));
          run.join_units = 0;
          continue;
        }
        break;
      case kBlanks:
        if (cls & (kBlank | kLineBreak)) {
          if (cls & kLineBreak) run.state = kGap;
          continue;
        }
        break;
      case kGap:
        if (cls & (kBlank | kLineBreak)) continue;
        [[fallthrough]];
      case kAfterJoin:
        if (cls & item) {
          if (run.first == kNone) run.first = run.count;
          run.last = run.count;
          ++run.count;
          run.state = kAfterItem;
          continue;
        }
        break;
      case kInJoin:
        if ((cls & kQuote) && units.ByteAt(q) == run.quote) {
          run.state = kAfterJoin;
          continue;
        }
        if ((cls & kJoinChar) && ++run.join_units <= kMostJoin) continue;
        break;
      default:
        break;
    }
    // The run ended before this unit: an item begins the next.
    if (cls & item) {
      run.count = 1;
      run.first = run.last = kNone;
      run.state = kAfterItem;
    } else {
      run.state = kNoRun;
    }
  }
  run.counted_to = p;
}

[[gnu::always_inline]] inline void TextFinder::AtBase64Anchor(const Window& window, std::uint64_t p,
                                                              TextWidth width) {
  // Most anchors of most files fail at the character before them: that much is looked at
  // here, in the loop over the anchors, the rest in a call.
  const int anchor = window.bytes[p - window.position];
  const std::uint64_t u = static_cast<std::uint64_t>(width);
  const int c = window.CharAt(p - u, width);
  if (MayJoin(c) ? IsBlank(c) && EndsBlanks(window.CharAt(p - 2 * u, width))
                 : !BeforeHolds(anchor, c)) {
    return;
  }
  AtBase64Pattern(window, p, width, anchor);
}

[[gnu::noinline]] void TextFinder::AtBase64Pattern(const Window& window, std::uint64_t p,
                                                   TextWidth width, int anchor) {
  const Char before = Before(window, p, width);
  if (!BeforeHolds(anchor, before.c)) return;
  const Char after = After(window, p, width);
  if (after.c < 0) return;
  const Method method = width == TextWidth::kNarrow ? Method::kBase64 : Method::kBase64Utf16;
  Run& run = width == TextWidth::kNarrow ? narrow_ : utf16_[p & 1];
  // Walks back from a character of the group to the group's first, each a base64 character.
  const auto group_start = [&](Char c, int back) {
    for (; back > 0 && Base64Value(c.c) >= 0; --back) c = Before(window, c.at, width);
    return Base64Value(c.c) >= 0 ? c.at : ~std::uint64_t{0};
  };
  switch (anchor) {
    case 'V':  // "TV[o-r]", the T first in its group
      if (after.c < 'o' || after.c > 'r') return;
      if (!CountBefore(window, run, p, width, false).Places(1, 4, 1)) return;
      Add(before.at, method, 0);
      return;
    case '1': {  // "[0EUk]1a", the 1 third in its group
      if (after.c != 'a') return;
      if (!CountBefore(window, run, p, width, false).Places(2, 4, 2)) return;
      const std::uint64_t start = group_start(before, 1);
      if (start != ~std::uint64_t{0}) Add(start, method, 1);
      return;
    }
    case 'W': {  // "?NW[g-v]", the N last in its group and the ? of a value 1 mod 4
      if (after.c < 'g' || after.c > 'v') return;
      const Char third = Before(window, before.at, width);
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

[[gnu::always_inline]] inline void TextFinder::AtHexAnchor(const Window& window, std::uint64_t p,
                                                           TextWidth width) {
  // Every form has the a after the 5, past a gap or join in plain hex only.
  const std::uint64_t u = static_cast<std::uint64_t>(width);
  const int a = window.CharAt(p + u, width);
  if (MayJoin(a) ? IsBlank(a) && EndsBlanks(window.CharAt(p + 2 * u, width)) : (a | 0x20) != 'a') {
    return;
  }
  AtHexPattern(window, p, width);
}

[[gnu::noinline]] void TextFinder::AtHexPattern(const Window& window, std::uint64_t p,
                                                TextWidth width) {
  const std::uint64_t u = static_cast<std::uint64_t>(width);
  // Offsets below the file's start wrap round and so lie outside the window.
  const auto at = [&](std::uint64_t q) { return window.CharAt(q, width); };
  // \x4d\x5a, a gap or join between the two values.
  if (at(p - u) == 'x' && at(p - 2 * u) == '\\') {
    if ((at(p + u) | 0x20) != 'a') return;
    const std::uint64_t end = SkipBack(window, p - 2 * u, width);
    if (IsD(at(end - u)) && at(end - 2 * u) == '4' && at(end - 3 * u) == 'x' &&
        at(end - 4 * u) == '\\') {
      Add(end - 4 * u, Method::kHex, 0);
    }
    return;
  }
  // 0x4d, 0x5a: a comma between the two, and blanks or line breaks beside it.
  if (IsX(at(p - u)) && at(p - 2 * u) == '0') {
    if ((at(p + u) | 0x20) != 'a' || HexValue(at(p + 2 * u)) >= 0) return;
    std::uint64_t q = p - 3 * u;
    int commas = 0;
    for (int i = 0; i < kMostGap; ++i, q -= u) {
      const int c = at(q);
      if (c == ',') {
        ++commas;
      } else if (!IsBlank(c) && !IsLineBreak(c)) {
        break;
      }
    }
    if (commas == 1 && IsD(at(q)) && at(q - u) == '4' && IsX(at(q - 2 * u)) &&
        at(q - 3 * u) == '0' && !IsAlphanumeric(at(q - 4 * u))) {
      Add(q - 3 * u, Method::kHex, 0);
    }
    return;
  }
  // 4d5a, the 4 first in its pair; gaps or joins between any two digits.
  const Char a = After(window, p, width);
  if (a.c != 'a' && a.c != 'A') return;
  const Char d = Before(window, p, width);
  if (!IsD(d.c)) return;
  const Char four = Before(window, d.at, width);
  if (four.c != '4') return;
  Run& run = width == TextWidth::kNarrow ? hex_ : hex_utf16_[p & 1];
  if (!CountBefore(window, run, p, width, true).Places(0, 2, 2)) return;
  Add(four.at, Method::kHex, 0);
}

void TextFinder::Examine(const Window& window, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return;
  const std::uint8_t* bytes = window.bytes + (from - window.position);
  const std::uint8_t* const end = window.bytes + (to - window.position);
  for (bytes = NextAnchor(bytes, end); bytes < end; bytes = NextAnchor(bytes + 1, end)) {
    const std::uint64_t p = window.position + static_cast<std::uint64_t>(bytes - window.bytes);
    if (*bytes == '5') {
      AtHexAnchor(window, p, TextWidth::kNarrow);
      if (window.At(p + 1) == 0) AtHexAnchor(window, p, TextWidth::kUtf16);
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
    if (end > hex_utf16_[parity].counted_to) {
      CountBefore(window, hex_utf16_[parity], end, TextWidth::kUtf16, true);
    }
  }
  examined_ = to;
}

void TextFinder::Feed(std::uint64_t position, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  if (position > seen_) {
    // Bytes never given: what came before ends as at a file's end, and all starts again.
    Examine({stitch_.data(), seen_ - tail_n_, tail_n_}, examined_, seen_);
    narrow_ = hex_ = Run{position};
    for (std::uint64_t parity = 0; parity < 2; ++parity) {
      utf16_[parity] = hex_utf16_[parity] = Run{position + ((position ^ parity) & 1)};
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
