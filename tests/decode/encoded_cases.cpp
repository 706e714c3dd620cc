/*
 * Builds files for the decoding tests, each with the answer a finder must give for it. MakeCase
 * encodes a payload, sets it before, after or in the middle of a carrier, and works out the
 * expected offset, encoding and span from the same Storing that Encode used. Encode and
 * ReportedKey must index the key alike, or the expected key no longer decodes the file.
 */
#include "tests/decode/encoded_cases.h"

#include <algorithm>
#include <filesystem>

#include "platform/digest.h"

namespace veridune::testing {
namespace {

// The error_code overload makes a missing path read as false instead of throwing, so the result
// may be shorter than the list, even empty.
std::vector<std::string> ExistingFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> found;
  std::error_code error;
  for (const std::string& path : paths) {
    if (std::filesystem::is_regular_file(path, error)) found.push_back(path);
  }
  return found;
}

// Tries only lengths that divide the key, shortest first, so the first that repeats is the answer:
// {2,3,1,2,3,1} fails at 1 and 2 and gives {2,3,1}. {1,2,1} stays whole, since cycling {1,2} would
// give other bytes.
Bytes ShortestPeriod(Bytes key) {
  for (std::size_t period = 1; period < key.size(); ++period) {
    if (key.size() % period != 0) continue;
    bool repeats = true;
    for (std::size_t i = period; i < key.size() && repeats; ++i) {
      repeats = key[i] == key[i - period];
    }
    if (repeats) {
      key.resize(period);
      break;
    }
  }
  return key;
}

}  // namespace

std::vector<std::string> PayloadPaths() {
  const std::string wine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
  return ExistingFiles({wine + "winver.exe", wine + "hostname.exe", wine + "control.exe",
                        "/usr/share/nsis/Stubs/zlib-x86-unicode",
                        "/usr/share/nsis/Stubs/lzma-amd64-unicode",
                        "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll"});
}

std::vector<std::string> CarrierPaths() {
  return ExistingFiles({"/usr/share/pixmaps/debian-logo.png", "/usr/share/doc/bc/bc.html",
                        "/usr/share/pixmaps/python3.11.xpm", "/usr/bin/lsb_release",
                        "/usr/share/doc/base-passwd/users-and-groups.html"});
}

Bytes Encode(const Bytes& payload, const Storing& storing) {
  Bytes out = payload;
  const Bytes& key = storing.key;
  switch (storing.method) {
    case decode::Method::kXor:
      // The key must not be empty, as its size is the divisor; a phase past its end wraps.
      for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= key[(i + storing.phase) % key.size()];
      break;
    case decode::Method::kAdd:
      for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(b + key[0]);
      break;
    case decode::Method::kRol:
      // The shifts work on an int, and the cast drops the bits that left the byte: 0x81 by 3 is
      // 0x408 | 0x04, stored as 0x0C.
      for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(b << key[0] | b >> (8 - key[0]));
      break;
    case decode::Method::kXorIndex:
      for (std::size_t i = 0; i < out.size(); ++i) {
        // Counts from the payload's first byte and wraps at 256: with key 0xF0, byte 16 is XORed
        // with 0x00.
        out[i] ^= static_cast<std::uint8_t>(key[0] + i);
      }
      break;
    case decode::Method::kReversed:
    case decode::Method::kReversedXor:
      std::reverse(out.begin(), out.end());
      for (std::uint8_t& b : out) b ^= key.empty() ? 0 : key[0];
      break;
    default:
      break;
  }
  return out;
}

Bytes ReportedKey(const Storing& storing) {
  if (storing.method != decode::Method::kXor) return storing.key;
  Bytes met;
  for (std::size_t i = 0; i < storing.key.size(); ++i) {
    met.push_back(storing.key[(i + storing.phase) % storing.key.size()]);
  }
  return ShortestPeriod(met);
}

EncodedCase MakeCase(const std::string& payload_name, const Bytes& payload, const Bytes& carrier,
                     const Storing& storing, Where where) {
  EncodedCase c;
  c.payload = payload;
  const Bytes encoded = Encode(payload, storing);
  const std::size_t half = carrier.size() / 2;
  std::size_t at = 0;
  switch (where) {
    case Where::kStart:
      c.file = encoded;
      c.file.insert(c.file.end(), carrier.begin(), carrier.end());
      break;
    case Where::kAppended:
      c.file = carrier;
      at = c.file.size();
      c.file.insert(c.file.end(), encoded.begin(), encoded.end());
      break;
    case Where::kInside:
      c.file.assign(carrier.begin(), carrier.begin() + static_cast<std::ptrdiff_t>(half));
      at = c.file.size();
      c.file.insert(c.file.end(), encoded.begin(), encoded.end());
      c.file.insert(c.file.end(), carrier.begin() + static_cast<std::ptrdiff_t>(half),
                    carrier.end());
      break;
  }
  const bool reversed =
      storing.method == decode::Method::kReversed || storing.method == decode::Method::kReversedXor;
  // Reversed, the image's first byte is stored last: 5000 bytes placed at 388 give offset 5387.
  c.expected.offset = reversed ? at + payload.size() - 1 : at;
  c.expected.encoding = {storing.method, ReportedKey(storing)};
  // ADD 80 is XOR 80, which the finder names it.
  if (storing.method == decode::Method::kAdd && storing.key == Bytes{0x80}) {
    // The carry out of the top bit is lost, so both turn 0x90 into 0x10; the key stays as it is.
    c.expected.encoding.method = decode::Method::kXor;
  }
  c.span = {at, payload.size()};
  // In the order of Where, whose value is the index.
  static const char* const kWhere[] = {"start", "appended", "inside"};
  c.name = payload_name + " " + Describe(c.expected.encoding) + " phase " +
           std::to_string(storing.phase) + " " + kWhere[static_cast<int>(where)];
  return c;
}

std::string Describe(const decode::Encoding& encoding) {
  return std::string(decode::MethodName(encoding.method)) + " " +
         LowerHex(encoding.key.data(), encoding.key.size());
}

}  // namespace veridune::testing
