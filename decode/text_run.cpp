#include "decode/text_run.h"

#include "decode/text_alphabet.h"

namespace veridune::decode {
namespace {

using namespace internal;

// Where a forward walk of a run stands after a unit.
enum RunState : std::uint8_t {
  kNoRun,      // no item since the last unit that ends a run
  kAfterItem,  // an item
  kBlanks,     // an item, then blanks
  kGap,        // an item, then blanks and line breaks, one at least
  kInJoin,     // an item, then a quote and join characters
  kAfterJoin,  // an item, then a whole join
};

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
bool TextRun::CountItemsAndLineBreaks(const std::uint8_t* bytes, std::uint64_t base, State& run,
                                      std::uint64_t p, std::uint8_t item, std::uint64_t* stop) {
  const Units<kStep> units{bytes, base};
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
  State start = run;
  if (q > run.counted_to) {
    // A unit that ends every run begins the stretch afresh; any other may be a gap's or a
    // join's, which the walk forward reads.
    if ((units.ClassAt(q - step) & (item | kBetweenItems)) != 0) return false;
    start = State{q};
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

TextRun::Counts TextRun::CountTo(const std::uint8_t* bytes, std::uint64_t base, std::uint64_t p,
                                 TextWidth width, bool hex) {
  State& run = state_;
  std::uint64_t q = p;
  const std::uint8_t item = hex ? kHexDigit : kBase64Char;
  const bool counted = width == TextWidth::kNarrow
                           ? CountItemsAndLineBreaks<1>(bytes, base, run, p, item, &q)
                           : CountItemsAndLineBreaks<2>(bytes, base, run, p, item, &q);
  if (!counted) {
    if (width == TextWidth::kNarrow) {
      WalkRun<1>(bytes, base, run, q, p, item);
    } else {
      WalkRun<2>(bytes, base, run, q, p, item);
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
void TextRun::WalkRun(const std::uint8_t* bytes, std::uint64_t base, State& run, std::uint64_t q,
                      std::uint64_t p, std::uint8_t item) {
  const std::uint8_t in_run = item | kBetweenItems;
  const Units<kStep> units{bytes, base};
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
  if (q > run.counted_to) run = State{q};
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

}  // namespace veridune::decode
