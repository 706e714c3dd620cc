#include "ui/list_export.h"

#include <memory>

#include "detect/image_names.h"
#include "ui/details_text.h"
#include "ui/listed_file.h"
#include "ui/signature_result.h"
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

// The kinds and the signatures of the images of a listed file, read again.
void ReadImages(FileSystem& file_system, const WindowItem& item, std::string* kinds,
                std::string* signatures) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  std::wstring failure = ReopenListedFile(file_system, item, &file, &length);
  std::vector<ImageFacts> images;
  if (failure.empty()) {
    if (const SystemError error = ReadImageFacts(*file, length, item.header_offsets, &images);
        error.failed()) {
      failure = FailureText(error);
    }
  }
  if (!failure.empty()) {
    *kinds = Utf8Text(L"无法读取：" + failure);
    return;
  }
  *kinds = ImageKindsText(images);
  std::vector<std::string> results;
  for (const ImageFacts& image : images) {
    results.push_back(Utf8Text(SignatureResult(*file, length, image)));
  }
  *signatures = Joined(results);
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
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

std::string ListCsv(FileSystem& file_system, const std::vector<WindowItem>& items) {
  std::string csv = kByteOrderMark;
  csv += Line({Utf8Text(L"文件"), Utf8Text(L"大小"), Utf8Text(L"文件头数"), Utf8Text(L"偏移"),
               Utf8Text(L"类型"), Utf8Text(L"签名")});
  for (const WindowItem& item : items) {
    std::wstring offsets;
    for (std::size_t k = 0; k < item.header_offsets.size(); ++k) {
      if (k > 0) offsets += L", ";
      offsets += OffsetText(item.header_offsets[k]);
    }
    std::string kinds, signatures;
    ReadImages(file_system, item, &kinds, &signatures);
    csv += Line({Utf8Text(item.path), item.length ? std::to_string(*item.length) : std::string(),
                 std::to_string(item.header_offsets.size()), Utf8Text(offsets), kinds, signatures});
  }
  return csv;
}

}  // namespace veridune::ui
