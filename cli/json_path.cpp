/*
 * Writes paths into JSON records as readable text, and adds their exact bytes in base64 when the
 * text loses something. PutPath and PutPaths first turn system strings into bytes through
 * NativeBytes, while PutBytesPath already has bytes and encodes them directly. A reader can take
 * the plain key as exact whenever the "_base64" key is absent.
 */
#include "cli/json_path.h"

#include <algorithm>
#include <type_traits>

#include "platform/utf8_bytes.h"

namespace veridune::cli {
namespace {

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Only whole groups of three are taken here. Adding to i, rather than subtracting from the
  // unsigned size, keeps inputs shorter than two bytes from wrapping.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  if (i < bytes.size()) {
    // One or two bytes remain, and the missing ones count as zero bits. The single byte "M" (0x4D)
    // gives indexes 19 and 16, so the output is "TQ==".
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
      // Low byte first, whatever the machine's own order: the UTF-16 unit 0xD800 becomes 00 D8.
      // The unsigned cast keeps a negative char from being shifted with its sign.
      bytes +=
          static_cast<char>((static_cast<std::make_unsigned_t<NativeChar>>(ch) >> (8 * k)) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

void PutPath(nlohmann::ordered_json& record, const std::string& key, const NativeString& path) {
  record[key] = ToUtf8(path);
  if (!IsExactUtf8(path)) record[key + "_base64"] = Base64(NativeBytes(path));
}

void PutBytesPath(nlohmann::ordered_json& record, const std::string& key,
                  const std::string& bytes) {
  record[key] = BytesAsUtf8(bytes);
  if (!IsExactUtf8Bytes(bytes)) record[key + "_base64"] = Base64(bytes);
}

void PutPaths(nlohmann::ordered_json& record, const std::string& key,
              const std::vector<NativeString>& paths) {
  nlohmann::ordered_json texts = nlohmann::ordered_json::array();
  for (const NativeString& path : paths) texts.push_back(ToUtf8(path));
  record[key] = std::move(texts);
  if (std::all_of(paths.begin(), paths.end(), IsExactUtf8)) return;
  nlohmann::ordered_json exact = nlohmann::ordered_json::array();
  for (const NativeString& path : paths) {
    // The null keeps both arrays aligned, so element n of each speaks of the same path.
    exact.push_back(IsExactUtf8(path) ? nlohmann::ordered_json(nullptr)
                                      : nlohmann::ordered_json(Base64(NativeBytes(path))));
  }
  record[key + "_base64"] = std::move(exact);
}

}  // namespace veridune::cli
