/*
 * Turns the signature file into table rows. LoadSignatures reads it in pieces and feeds them to
 * SignatureFileReader, which joins the bytes into lines, and HandleLine parses each one. Lines and
 * the CR LF state live in the reader, so a piece may end anywhere. A line that does not parse is
 * passed over without an error.
 */
#include "detect/signature_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/plain_text.h"

namespace veridune {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "??" gives a wildcard, two hexadecimal digits their value; anything else no cell.
std::optional<std::int16_t> ParseCell(char first, char second) {
  if (first == '?' && second == '?') return kAnyByte;
  const int high = HexDigit(first);
  const int low = HexDigit(second);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::int16_t>(high * 16 + low);
}

}  // namespace

void SignatureFileReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (done_) return;
    // The CR has already ended the line. Without this its LF would count as an empty line and end
    // the section; the flag outlives the call because the pair may be split between two pieces.
    if (c == '\n' && after_cr_) {  // the LF of a CR LF
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      HandleLine(line_);
      line_.clear();
    } else {
      line_ += c;
    }
  }
}

void SignatureFileReader::Finish() {
  if (!done_ && !line_.empty()) HandleLine(line_);
  line_.clear();
  done_ = true;
}

void SignatureFileReader::HandleLine(std::string_view raw_line) {
  const std::string_view line = TrimSpaces(raw_line);
  if (!line.empty() && StartsWithIgnoringAsciiCase(line, "[PE_Header]")) in_section_ = true;
  if (!in_section_) return;
  if (line.empty()) {
    done_ = true;
    return;
  }
  // Only the start of the key is compared, so Signature1 and Signature2 both count.
  if (!StartsWithIgnoringAsciiCase(line, "Signature")) return;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  std::string_view value = TrimSpaces(line.substr(equals + 1));
  // A quote starts a remark: 50450000 'PE leaves 50450000.
  const std::size_t quote = value.find('\'');
  if (quote != std::string_view::npos) value = TrimSpaces(value.substr(0, quote));
  // Exactly four cells of two characters, which keeps the indices below in range.
  if (value.size() != 8) return;
  SignatureRow row{};
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::int16_t> cell = ParseCell(value[2 * i], value[2 * i + 1]);
    // One bad cell drops the whole row.
    if (!cell) return;
    row.cells[i] = *cell;
  }
  signatures_.AddSignature(row);
}

SystemError LoadSignatures(FileSystem& file_system, const NativeString& path,
                           Signatures& signatures) {
  std::unique_ptr<ReadableFile> file;
  if (SystemError error = file_system.OpenForReading(path, &file); error.failed()) return error;
  SignatureFileReader reader(signatures);
  std::array<std::uint8_t, 4096> buffer;
  std::uint64_t offset = 0;
  while (!reader.done()) {
    std::size_t got = 0;
    if (SystemError error = file->ReadAt(offset, buffer.data(), buffer.size(), &got);
        error.failed()) {
      return error;  // the rows of the lines read so far stay
    }
    if (got == 0) break;
    reader.Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), got));
    offset += got;
  }
  reader.Finish();
  return {};
}

}  // namespace veridune
