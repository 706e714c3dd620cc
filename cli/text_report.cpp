#include <cinttypes>
#include <cstdio>

#include "cli/image_facts_report.h"
#include "cli/report.h"
#include "cli/terminal_text.h"

namespace veridune::cli {
namespace {

// The bytes of a file system's names, as a name of the system's own.
NativeString PlaceText(const std::string& bytes) {
#ifdef _WIN32
  return FromUtf8(bytes);
#else
  return bytes;
#endif
}

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

class TextReport final : public Report {
 public:
  TextReport(Output& out, std::FILE* err) : Report(out), err_(err) {}

  std::string Record(const BoundFile& file) const override {
    std::string text = TerminalText(file.path);
    if (file.within) text += " // " + TerminalText(PlaceText(file.where));
    text += "\n";
    text += "  size:    " + WithThousandsSeparators(file.size) + " bytes\n";
    text += FileHashLine(file);
    // A file listed for its encoded images alone has no plain header to point at.
    text += "  headers: " + std::to_string(file.offsets.size()) +
            (file.offsets.empty() ? "\n" : ", at offsets\n");
    for (std::size_t k = 0; k < file.offsets.size(); ++k) text += HeaderLines(file, k);
    for (const EncodedFound& found : file.encoded) text += EncodedLines(found, file.hashed);
    if (file.split) {
      text += "  pieces:  " + std::to_string(file.pieces.size()) + "\n";
      for (const NativeString& piece : file.pieces) text += "    " + TerminalText(piece) + "\n";
    }
    text += CarvedLines(file);
    return text + "\n";
  }

  void Error(const NativeString& path, const std::string& message) override {
    Write(err_, "veridune-cli: " + TerminalText(path) + ": " + message + "\n");
  }

  void Note(const NativeString& path, const std::string& message) override { Error(path, message); }

  void Summary(std::int64_t examined, std::int64_t bound, std::int64_t errors) override {
    out_.Write("Examined " + std::to_string(examined) + (examined == 1 ? " file" : " files") +
               ": " + std::to_string(bound) + " bound, " + std::to_string(errors) +
               (errors == 1 ? " error" : " errors") + ".\n");
  }

 private:
  std::FILE* err_;
};

}  // namespace

std::unique_ptr<Report> MakeTextReport(Output& out, std::FILE* err) {
  return std::make_unique<TextReport>(out, err);
}

std::string WithThousandsSeparators(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: 1234567 has 6 left at i = 1 and 3 at i = 4, giving 1,234,567. Without i > 0, 123
    // would become ,123.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace veridune::cli
