// The command-line companion's JSON Lines, for any path and result: every line is one record
// that parses, and it gives the path (its exact bytes where it is no valid text), the size,
// the offsets and the pieces back (theirs too where they are no valid text).
//
// Input, little-endian:
//   byte 0        bit 0: a bound record (else an error record); bit 1: --split was given
//   bytes 1-8     the size
//   byte 9        the number of offsets (at most 31), then each as 8 bytes
//   byte          the number of pieces (at most 7), then each as a length byte and its bytes
//   byte          the length of the error message, then its bytes
//   the rest      the path: on Linux its bytes as they stand, on Windows UTF-16LE units
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/report.h"
#include "fuzz/fuzz_target.h"
#include "tests/support/base64.h"

namespace veridune::fuzz {
namespace {

using json = nlohmann::json;

std::uint64_t U64(InputReader& input) {
  const std::uint64_t low = input.U32();
  return low | static_cast<std::uint64_t>(input.U32()) << 32;
}

std::string TakeBytes(InputReader& input, std::size_t n) {
  std::string bytes;
  while (bytes.size() < n && !input.empty()) bytes += static_cast<char>(input.Byte());
  return bytes;
}

NativeString TakePath(InputReader& input) {
  NativeString path;
  while (!input.empty()) {
    if constexpr (sizeof(NativeChar) == 1) {
      path += static_cast<NativeChar>(input.Byte());
    } else {
      path += static_cast<NativeChar>(input.U16());
    }
  }
  return path;
}

std::string NativeBytes(const NativeString& path) {
  std::string bytes;
  for (const NativeChar ch : path) {
    const auto unit = static_cast<std::make_unsigned_t<NativeChar>>(ch);
    for (std::size_t k = 0; k < sizeof(NativeChar); ++k)
      bytes += static_cast<char>(unit >> (8 * k));
  }
  return bytes;
}

// text and exact: a path's text and its base64 beside it (null or absent where it is exact).
void CheckPath(const json& text, const json* exact, const NativeString& path) {
  Check(text.is_string(), "a path is no string");
  if (IsExactUtf8(path)) {
    Check(text.get<std::string>() == ToUtf8(path), "a path came back changed");
    Check(exact == nullptr || exact->is_null(), "base64 for a path that is valid text");
  } else {
    Check(exact != nullptr && exact->is_string(), "no base64 for a path that is no valid text");
    const std::optional<std::string> bytes = testing::DecodeBase64(exact->get<std::string>());
    Check(bytes.has_value(), "a path's base64 is no base64");
    Check(*bytes == NativeBytes(path), "a path's base64 does not give its bytes back");
  }
}

void CheckPath(const json& record, const NativeString& path) {
  CheckPath(record.at("path"), record.contains("path_base64") ? &record["path_base64"] : nullptr,
            path);
}

// The lines written by a report, each parsed.
std::vector<json> Records(const std::string& output) {
  std::vector<json> records;
  Check(!output.empty() && output.back() == '\n', "the output does not end a line");
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    Check(json::accept(line), "a line that is no JSON");
    records.push_back(json::parse(line));
    start = end + 1;
  }
  return records;
}

}  // namespace

std::vector<std::string> Seeds() {
  const auto seed = [](std::uint8_t flags, std::vector<std::uint64_t> offsets,
                       std::vector<std::string> pieces, const std::string& message,
                       const std::string& path) {
    std::string input(1, static_cast<char>(flags));
    for (int k = 0; k < 8; ++k) input += static_cast<char>((123456789ull >> (8 * k)) & 0xFF);
    input += static_cast<char>(offsets.size());
    for (const std::uint64_t offset : offsets) {
      for (int k = 0; k < 8; ++k) input += static_cast<char>((offset >> (8 * k)) & 0xFF);
    }
    input += static_cast<char>(pieces.size());
    for (const std::string& piece : pieces) input += static_cast<char>(piece.size()) + piece;
    input += static_cast<char>(message.size()) + message;
    if (sizeof(NativeChar) == 1) return input + path;
    for (const char ch : path) input += std::string{ch, '\0'};
    return input;
  };
  return {
      seed(1, {0, 4096}, {}, "", "/srv/a.exe"),
      seed(3, {0, 1ull << 40}, {"out/a_#1.exe", "out/\xff_#2.exe"}, "", "/srv/\xe4\xb8\xad.exe"),
      seed(0, {}, {}, "read failed: \xc3(", "/srv/\xff\xfe\"\\\n\t\x01.exe"),
      seed(1, {}, {}, "", ""),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  cli::BoundFile file;
  file.size = U64(input);
  for (int n = input.Byte() % 32; n > 0; --n) file.offsets.push_back(U64(input));
  file.split = (flags & 2) != 0;
  for (int n = input.Byte() % 8; n > 0; --n) {
    const std::string bytes = TakeBytes(input, input.Byte());
    file.pieces.push_back(NativeString(bytes.begin(), bytes.end()));
  }
  const std::string message = TakeBytes(input, input.Byte());
  file.path = TakePath(input);

  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  std::FILE* err = std::fopen("/dev/null", "w");
  Check(out && err, "cannot open the output streams");
  {
    cli::Output output(out);
    const std::unique_ptr<cli::Report> report = cli::MakeJsonReport(output, err);
    if (flags & 1) {
      report->Bound(file);
    } else {
      report->Error(file.path, message);
    }
    report->Summary(static_cast<std::int64_t>(file.size >> 1), flags, -1);
  }
  std::fclose(out);
  std::fclose(err);
  const std::string output(buffer, length);
  std::free(buffer);

  const std::vector<json> records = Records(output);
  Check(records.size() == 2, "not one line a record");
  const json& first = records[0];
  CheckPath(first, file.path);
  if (flags & 1) {
    Check(first.at("type") == "bound", "the bound record's type");
    Check(first.at("size").get<std::uint64_t>() == file.size, "the size came back changed");
    Check(first.at("offsets").get<std::vector<std::uint64_t>>() == file.offsets,
          "the offsets came back changed");
    Check(first.contains("pieces") == file.split, "pieces without --split, or none with it");
    if (file.split) {
      const json& pieces = first.at("pieces");
      const json* exact = first.contains("pieces_base64") ? &first["pieces_base64"] : nullptr;
      Check(pieces.size() == file.pieces.size(), "a piece lost or added");
      Check(exact == nullptr || exact->size() == pieces.size(), "pieces_base64 is not one a piece");
      Check(exact != nullptr || std::all_of(file.pieces.begin(), file.pieces.end(), IsExactUtf8),
            "no pieces_base64 beside a piece that is no valid text");
      for (std::size_t i = 0; i < file.pieces.size(); ++i) {
        CheckPath(pieces[i], exact ? &(*exact)[i] : nullptr, file.pieces[i]);
      }
    }
  } else {
    Check(first.at("type") == "error", "the error record's type");
    Check(first.at("message").is_string(), "the message is no string");
  }
  const json& summary = records[1];
  Check(
      summary.at("type") == "summary" &&
          summary.at("examined").get<std::int64_t>() == static_cast<std::int64_t>(file.size >> 1) &&
          summary.at("listed").get<std::int64_t>() == flags && summary.at("errors") == -1,
      "the summary came back changed");
  return 0;
}
