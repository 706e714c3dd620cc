// The details of a bound file, as the status line shows them when the file is selected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veridune::ui {

// Measures a line of text as the window draws it.
class LineWidthMeasurer {
 public:
  virtual ~LineWidthMeasurer() = default;
  // The width of one line of text in the window's font, in twips.
  virtual double LineWidthTwips(const std::wstring& line) const = 0;
};

// The width of a text of one or more lines (separated by CR LF): that of its widest line.
double TextWidthTwips(const LineWidthMeasurer& measurer, const std::wstring& text);

// A header's 0-based offset as the details write it: in decimal, then in hexadecimal (capitals,
// no leading zeros) in brackets: "4096(1000)".
std::wstring OffsetText(std::uint64_t offset);

struct OffsetsList {
  int count = 0;      // the number of headers
  std::wstring text;  // "个可执行的文件头。偏移:" and an entry "v(HEX), " per header
};

// The offsets list of a bound file: each header's 0-based offset in decimal and in
// hexadecimal (capitals, no leading zeros). A CR LF goes before an entry wherever the text so
// far, the entry and "包括  " together would be wider than width_twips, so that every line,
// the first with "包括" and the count in front, fits the list. Measures at most twice per
// entry, each time a single line.
OffsetsList BuildOffsetsList(const std::vector<std::uint64_t>& header_offsets,
                             const LineWidthMeasurer& measurer, double width_twips);

// A file size with its digits grouped in threes by the separator, then " B": "1,234,567 B",
// "0 B".
std::wstring FormatSize(std::uint64_t bytes, const std::wstring& thousands_separator);

// "文件:" name "  大小:" size CR LF "包括" count offsets.
std::wstring DetailsText(const std::wstring& file_name, const std::wstring& size_text,
                         const OffsetsList& offsets);

}  // namespace veridune::ui
