#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/image_facts_report.h"
#include "cli/report.h"
#include "cli/terminal_text.h"

namespace veridune::cli {
namespace {

using json = nlohmann::ordered_json;

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The name's own bytes: on Linux exactly those of the file system, on Windows its UTF-16LE.
std::string NativeBytes(const NativeString& path) {
  std::string bytes;
  for (const NativeChar ch : path) {
    for (std::size_t k = 0; k < sizeof(NativeChar); ++k) {
      bytes +=
          static_cast<char>((static_cast<std::make_unsigned_t<NativeChar>>(ch) >> (8 * k)) & 0xFF);
    }
  }
  return bytes;
}

// A path as text with U+FFFD where it is not valid, and its exact bytes beside it then.
void PutPath(json& record, const NativeString& path) {
  record["path"] = ToUtf8(path);
  if (!IsExactUtf8(path)) record["path_base64"] = Base64(NativeBytes(path));
}

class JsonReport final : public Report {
 public:
  JsonReport(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  void Bound(const BoundFile& file) override {
    json record = {{"type", "bound"}};
    PutPath(record, file.path);
    record["size"] = file.size;
    record["offsets"] = file.offsets;
    if (file.split) {
      json pieces = json::array();
      for (const NativeString& piece : file.pieces) pieces.push_back(ToUtf8(piece));
      record["pieces"] = pieces;
    }
    PutFacts(record, file);
    WriteLine(record);
  }

  void Error(const NativeString& path, const std::string& message) override {
    json record = {{"type", "error"}};
    PutPath(record, path);
    record["message"] = message;
    WriteLine(record);
  }

  void Note(const NativeString& path, const std::string& message) override {
    std::fflush(out_);
    const std::string line = "veridune-cli: " + TerminalText(path) + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
  }

  void Summary(std::int64_t examined, std::int64_t bound, std::int64_t errors) override {
    WriteLine({{"type", "summary"}, {"examined", examined}, {"listed", bound}, {"errors", errors}});
  }

 private:
  void WriteLine(const json& record) {
    const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
  }

  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace

std::unique_ptr<Report> MakeJsonReport(std::FILE* out, std::FILE* err) {
  return std::make_unique<JsonReport>(out, err);
}

}  // namespace veridune::cli
