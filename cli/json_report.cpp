/*
 * Reports a run as JSON Lines, one object to a line. Record only builds and returns its line,
 * whereas Error and Summary write theirs to the output at once. Notes go to err_ as plain text, so
 * they never mix with the JSON.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/image_facts_report.h"
#include "cli/json_path.h"
#include "cli/report.h"
#include "cli/terminal_text.h"
#include "cli/within_report.h"

namespace veridune::cli {
namespace {

using json = nlohmann::ordered_json;

class JsonReport final : public Report {
 public:
  JsonReport(Output& out, std::FILE* err) : Report(out), err_(err) {}

  std::string Record(const BoundFile& file) const override {
    // The ordered json type keeps keys in the order they are added, so the order of these
    // statements is the order in the record.
    json record = {{"type", "bound"}};
    PutPath(record, "path", file.path);
    if (file.within) record["within"] = WithinJson(*file.within);
    record["size"] = file.size;
    record["offsets"] = file.offsets;
    // Without a split the key is left out, which differs from an empty "pieces" array.
    if (file.split) PutPaths(record, "pieces", file.pieces);
    PutFacts(record, file);
    return Line(record);
  }

  void Error(const NativeString& path, const std::string& message) override {
    json record = {{"type", "error"}};
    PutPath(record, "path", path);
    record["message"] = message;
    WriteLine(record);
  }

  void Note(const NativeString& path, const std::string& message) override {
    const std::string line = "veridune-cli: " + TerminalText(path) + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), err_);
  }

  void Summary(std::int64_t examined, std::int64_t bound, std::int64_t errors) override {
    WriteLine({{"type", "summary"}, {"examined", examined}, {"listed", bound}, {"errors", errors}});
  }

 private:
  static std::string Line(const json& record) {
    // Indent -1 keeps the object on one line. The replace handler puts U+FFFD for invalid UTF-8 in
    // a string, where the default handler would throw.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  }
  void WriteLine(const json& record) { out_.Write(Line(record)); }

  std::FILE* err_;
};

}  // namespace

std::unique_ptr<Report> MakeJsonReport(Output& out, std::FILE* err) {
  return std::make_unique<JsonReport>(out, err);
}

}  // namespace veridune::cli
