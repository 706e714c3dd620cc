#include "decode/text_finder.h"

#include <algorithm>
#include <cstring>

#include "decode/text_anchors.h"

namespace veridune::decode {

using namespace internal;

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

bool IsD(int c) { return c == 'd' || c == 'D'; }
bool IsX(int c) { return c == 'x' || c == 'X'; }
bool IsAlphanumeric(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

TextFinder::TextFinder() = default;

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
  TextRun& run = width == TextWidth::kNarrow ? narrow_ : utf16_[p & 1];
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
  TextRun& run = width == TextWidth::kNarrow ? hex_ : hex_utf16_[p & 1];
  if (!CountBefore(window, run, p, width, true).Places(0, 2, 2)) return;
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
    if (end > utf16_[parity].counted_to()) {
      CountBefore(window, utf16_[parity], end, TextWidth::kUtf16, false);
    }
    if (end > hex_utf16_[parity].counted_to()) {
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
    narrow_ = hex_ = TextRun(position);
    for (std::uint64_t parity = 0; parity < 2; ++parity) {
      utf16_[parity] = hex_utf16_[parity] = TextRun(position + ((position ^ parity) & 1));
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
