/*
 * Formats the results list as CSV text and leaves the writing to its caller. ListCsvHead and
 * ListCsvLine gather UTF-8 cells in a fixed order and pass them to Line, which quotes them through
 * CsvField and ends the line. Both need the same encoded flag and the same order of cells, or
 * values land under the wrong column names.
 */
#include "ui/list_export.h"

#include "image/image_names.h"
#include "ui/details_text.h"
#include "ui/encoded_texts.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line += ',';
    line += CsvField(fields[k]);
  }
  return line + "\r\n";
}

// Each optional part brings its own leading space, so a missing one leaves no gap.
std::string ImageKind(const ImageFacts& image) {
  std::string kind = FormatName(image.format);
  if (image.format == ImageFormat::kOther && !image.signature.empty()) {
    kind += " " + image.signature;
  }
  if (image.machine) kind += " " + MachineName(*image.machine);
  if (image.subsystem) kind += " " + SubsystemName(image);
  if (image.kind) kind += " " + KindName(*image.kind);
  return kind;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) text += "; ";
    text += parts[k];
  }
  return text;
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // The added quote goes in front of the original one: a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ImageKindsText(const std::vector<ImageFacts>& images) {
  std::vector<std::string> kinds;
  for (const ImageFacts& image : images) kinds.push_back(ImageKind(image));
  return Joined(kinds);
}

// Walks the text once, trying the indented break before the plain one, because its CR would
// otherwise already have become a space. "A\r\n  B" gives "A / B", while "A\r\nB" gives "A B": the
// CR becomes the space and the LF after it is dropped.
std::wstring OneLineSignatureResult(const std::wstring& result) {
  std::wstring line;
  for (std::size_t at = 0; at < result.size(); ++at) {
    if (result.compare(at, 4, L"\r\n  ") == 0) {
      line += L" / ";
      // Three here and one from the loop step over all four characters of the break and its
      // indent.
      at += 3;
    } else if (result[at] == L'\r' || result[at] == L'\n') {
      // A system's reason may end its own lines; one break, one space.
      if (!(result[at] == L'\n' && at > 0 && result[at - 1] == L'\r')) line += L' ';
    } else {
      line += result[at];
    }
  }
  return line;
}

std::string ListCsvHead(bool encoded) {
  std::vector<std::string> names = {Utf8Text(L"文件"), Utf8Text(L"大小"), Utf8Text(L"文件头数"),
                                    Utf8Text(L"偏移"), Utf8Text(L"类型"), Utf8Text(L"签名")};
  if (encoded) names.push_back(Utf8Text(L"编码的程序"));
  // The mark goes before the finished line, outside the first cell, so it stays in front of any
  // quoting.
  return kByteOrderMark + Line(names);
}

std::string ListCsvLine(const WindowItem& item, const std::string& kinds,
                        const std::vector<std::wstring>& signature_results, bool encoded) {
  std::wstring offsets;
  for (std::size_t k = 0; k < item.header_offsets.size(); ++k) {
    // With two or more offsets the cell holds a comma, and CsvField then puts it in quotes.
    if (k > 0) offsets += L", ";
    offsets += OffsetText(item.header_offsets[k]);
  }
  std::vector<std::string> signatures;
  for (const std::wstring& result : signature_results) {
    signatures.push_back(Utf8Text(OneLineSignatureResult(result)));
  }
  // An unknown length leaves its cell empty, which keeps it apart from a file of 0 bytes.
  std::vector<std::string> fields = {Utf8Text(item.path),
                                     item.length ? std::to_string(*item.length) : std::string(),
                                     std::to_string(item.header_offsets.size()),
                                     Utf8Text(offsets),
                                     kinds,
                                     Joined(signatures)};
  // A file without encoded programs still gets this last cell, empty, so its line has as many
  // cells as the head.
  if (encoded) {
    std::vector<std::string> named;
    for (std::size_t k = 0; k < item.encoded.size(); ++k) {
      named.push_back(Utf8Text(EncodedHeading(k, item.encoded[k])));
    }
    fields.push_back(Joined(named));
  }
  return Line(fields);
}

}  // namespace veridune::ui
