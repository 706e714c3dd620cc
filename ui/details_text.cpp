/*
 * Turns a bound file's header offsets and size into the strings shown for it. BuildOffsetsList
 * runs first; DetailsText then puts "包括" and the list's count in front of the list's first line.
 * Text widths come from a LineWidthMeasurer, so the wrapping rule needs no window of its own.
 */
#include "ui/details_text.h"

#include <algorithm>

namespace veridune::ui {
namespace {

std::wstring UpperHex(std::uint64_t value) {
  std::wstring digits;
  // The loop tests at its end so that 0 still gives one digit. Digits come out lowest first and go
  // in at the front: 4096 yields 0, 0, 0, 1 and reads "1000".
  do {
    digits.insert(digits.begin(), L"0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value != 0);
  return digits;
}

}  // namespace

std::wstring OffsetText(std::uint64_t offset) {
  return std::to_wstring(offset) + L"(" + UpperHex(offset) + L")";
}

double TextWidthTwips(const LineWidthMeasurer& measurer, const std::wstring& text) {
  double widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(L"\r\n", start);
    // On the last line end is npos, and npos - start is still at least the length left, so substr
    // takes the rest.
    widest = std::max(widest, measurer.LineWidthTwips(text.substr(start, end - start)));
    if (end == std::wstring::npos) return widest;
    start = end + 2;
  }
}

OffsetsList BuildOffsetsList(const std::vector<std::uint64_t>& header_offsets,
                             const LineWidthMeasurer& measurer, double width_twips) {
  OffsetsList list;
  list.text = L"个可执行的文件头。偏移:";
  // The text's width is that of its widest line. The lines before the current one never
  // change, so each is measured once, when it ends; a file of 15,000 headers would otherwise
  // cost a measure of the whole text per entry.
  double finished_widest = 0;
  std::size_t line_start = 0;
  for (const std::uint64_t offset : header_offsets) {
    const std::wstring entry = OffsetText(offset) + L", ";
    const std::wstring line = list.text.substr(line_start);
    // "包括  " is added to the measure of every line, not just the first, which is the one
    // DetailsText puts it on.
    const double width =
        std::max(finished_widest, measurer.LineWidthTwips(line + entry + L"包括  "));
    // The break goes before the entry, so an entry wider than the limit gets a line to itself and
    // the loop still moves on.
    if (width > width_twips) {
      finished_widest = std::max(finished_widest, measurer.LineWidthTwips(line));
      list.text += L"\r\n";
      line_start = list.text.size();
    }
    list.text += entry;
    ++list.count;
  }
  return list;
}

std::wstring FormatSize(std::uint64_t bytes, const std::wstring& thousands_separator) {
  const std::wstring digits = std::to_wstring(bytes);
  std::wstring grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // In "1234567" separators go before i = 1 and i = 4, giving "1,234,567". The i > 0 test keeps
    // one from leading a number such as "123456".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += thousands_separator;
    grouped += digits[i];
  }
  return grouped + L" B";
}

std::wstring DetailsText(const std::wstring& file_name, const std::wstring& size_text,
                         const OffsetsList& offsets) {
  return L"文件:" + file_name + L"  大小:" + size_text + L"\r\n包括" +
         std::to_wstring(offsets.count) + offsets.text;
}

}  // namespace veridune::ui
