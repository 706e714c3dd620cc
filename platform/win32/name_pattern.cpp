/*
 * Matches a whole name against a wildcard pattern, ignoring case. NameMatchesPattern puts both in
 * upper case, then Match walks them side by side, handing each "[" to MatchBracket, which in turn
 * asks ClassHas about classes such as "[:digit:]". A "\" makes the next character an ordinary one.
 */
#include "platform/name_pattern.h"

#include <windows.h>

#include <cwctype>
#include <optional>

namespace veridune {
namespace {

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Pattern and name are both upper case here, so case classes stand for every letter.
bool ClassHas(std::wstring name, wchar_t ch) {
  // The class name was put in upper case along with the pattern, so "[:digit:]" arrives here as
  // "DIGIT".
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  if (name == L"alpha" || name == L"upper" || name == L"lower") return std::iswalpha(ch);
  if (name == L"digit") return std::iswdigit(ch);
  if (name == L"alnum") return std::iswalnum(ch);
  if (name == L"space") return std::iswspace(ch);
  if (name == L"punct") return std::iswpunct(ch);
  if (name == L"xdigit") return std::iswxdigit(ch);
  if (name == L"blank") return ch == L' ' || ch == L'\t';
  if (name == L"cntrl") return std::iswcntrl(ch);
  if (name == L"print") return std::iswprint(ch);
  if (name == L"graph") return std::iswgraph(ch);
  return false;
}

// Whether ch is in the bracket expression whose "[" is pattern[open]; *end is then the index
// behind its "]". Nothing when the expression has no "]": the "[" is an ordinary character.
std::optional<bool> MatchBracket(const std::wstring& pattern, std::size_t open, wchar_t ch,
                                 std::size_t* end) {
  std::size_t i = open + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == L'!' || pattern[i] == L'^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  // The scan goes on after a hit, since the closing "]" must still be found. A "]" in first place
  // is a member: "[]A]" takes "]" or "A".
  for (bool first = true; i < pattern.size(); first = false) {
    wchar_t low = pattern[i];
    if (low == L']' && !first) {
      *end = i + 1;
      return matched != negate;
    }
    if (low == L'[' && i + 1 < pattern.size() && pattern[i + 1] == L':') {
      // Without a ":]" further on, this "[" is a plain member of the set.
      const std::size_t close = pattern.find(L":]", i + 2);
      if (close != std::wstring::npos) {
        matched |= ClassHas(pattern.substr(i + 2, close - i - 2), ch);
        i = close + 2;
        continue;
      }
    }
    if (low == L'\\' && ++i < pattern.size()) low = pattern[i];
    ++i;
    // A "-" right before "]" is a member, not a range: "[A-C]" takes "B", but "[A-]" takes only
    // "A" or "-".
    if (i + 1 < pattern.size() && pattern[i] == L'-' && pattern[i + 1] != L']') {
      wchar_t high = pattern[i + 1];
      i += 2;
      if (high == L'\\' && i < pattern.size()) high = pattern[i++];
      matched |= low <= ch && ch <= high;
    } else {
      matched |= ch == low;
    }
  }
  return std::nullopt;
}

// Each token but "*" stands for one unit, so a failed try goes back to the last "*" only.
bool Match(const std::wstring& pattern, const std::wstring& name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::wstring::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const wchar_t token = pattern[p];
      std::size_t end = 0;
      if (token == L'*') {
        // The star stands for nothing at first; star and star_name record where to resume if that
        // fails.
        star = ++p;
        star_name = n;
        continue;
      }
      if (token == L'?') {
        ++p, ++n;
        continue;
      }
      if (token == L'[') {
        const std::optional<bool> in_set = MatchBracket(pattern, p, name[n], &end);
        if (!in_set ? name[n] == L'[' : *in_set) {
          p = in_set ? end : p + 1;
          ++n;
          continue;
        }
      } else if (token == L'\\') {
        // A "\" that ends the pattern has nothing to make ordinary and matches no character.
        if (p + 1 < pattern.size() && pattern[p + 1] == name[n]) {
          p += 2, ++n;
          continue;
        }
      } else if (token == name[n]) {
        ++p, ++n;
        continue;
      }
    }
    // Reached on a mismatch, and also when the pattern is used up before the name.
    if (star == std::wstring::npos) return false;
    p = star;
    // The last star takes one unit more. For "*AB" and "AAB", "A" fits at 0 but "B" fails at 1, so
    // the try restarts at 1 and succeeds.
    n = ++star_name;
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Only stars may be left over: an empty name matches "*" but not "?".
  return p == pattern.size();
}

}  // namespace

bool NameMatchesPattern(const NativeString& pattern, const NativeString& name) {
  return Match(Upper(pattern), Upper(name));
}

}  // namespace veridune
