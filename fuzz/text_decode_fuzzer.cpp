// The text finder and the decoded views on hostile bytes: the same candidates at any block
// size with blocks read again, each candidate's view opening, reading the same bytes in one
// pass and piece by piece, as long as its Length, its span inside the file; narrow base64 and
// plain hex checked against a naive decoder of the run, its gaps and joins judged whole.
//
// Input: byte 0 the block size (4096 + 37 b; below 0x80, 1 + b % 64 over 2 KiB from 256 b2 on,
// fuzz/block_plan.h), byte 1 the bytes each block reads again (b % 128), byte 2, then the
// file's bytes (F5 5F lo hi: 16 x (lo + 256 hi) zero bytes), up to 64 KiB: zero bytes are no
// text, and a text is at most the input's 4 KiB (its UTF-16 form 8 KiB).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decode/text_alphabet.h"
#include "decode/text_finder.h"
#include "decode/text_view.h"
#include "detect/bytes_file.h"
#include "fuzz/block_plan.h"
#include "fuzz/fuzz_target.h"

namespace veridune::fuzz {
namespace {

constexpr std::size_t kMaxFile = 64 << 10;
constexpr std::size_t kSmallStretch = 2 << 10;

using decode::EncodedCandidate;
using decode::Method;
using Bytes = std::vector<std::uint8_t>;

std::vector<EncodedCandidate> Find(const Bytes& file, const BlockPlan& blocks) {
  decode::TextFinder finder;
  FeedInBlocks(finder, file, blocks);
  std::vector<EncodedCandidate> candidates;
  finder.Finish(file.size(), &candidates);
  return candidates;
}

bool Same(const EncodedCandidate& a, const EncodedCandidate& b) {
  return a.offset == b.offset && a.encoding.method == b.encoding.method &&
         a.encoding.key == b.encoding.key;
}

// Where the next item begins after the one that ends at i, or npos where the run ends there:
// the separator is judged whole, as text_alphabet.h words it. A quote opens a join, whose
// characters may be items of the text ('+', 'b'); anything else stretches to the next item.
std::size_t NextItemAfter(const Bytes& file, std::size_t i, bool (*is_item)(int)) {
  constexpr std::size_t npos = ~std::size_t{0};
  if (i >= file.size()) return npos;
  if (decode::IsQuote(file[i])) {
    const std::size_t close =
        std::find(file.begin() + static_cast<std::ptrdiff_t>(i) + 1, file.end(), file[i]) -
        file.begin();
    if (close == file.size() || close - i - 1 > decode::kMostJoin) return npos;
    for (std::size_t k = i + 1; k < close; ++k) {
      if (!decode::IsJoinChar(file[k])) return npos;
    }
    return close + 1;
  }
  std::size_t j = i;
  while (j < file.size() && !is_item(file[j])) ++j;
  const std::string separator(file.begin() + static_cast<std::ptrdiff_t>(i),
                              file.begin() + static_cast<std::ptrdiff_t>(j));
  if (separator.empty()) return i;
  const bool blank = separator.find_first_not_of(" \t\r\n") == std::string::npos;
  return blank && separator.find_first_of("\r\n") != std::string::npos ? j : npos;
}

bool IsBase64Item(int c) { return decode::Base64Value(c) >= 0; }
bool IsHexItem(int c) { return decode::HexValue(c) >= 0; }

// The items of the run at offset, each found past the separator before it.
std::string RunItems(const Bytes& file, std::size_t offset, bool (*is_item)(int)) {
  std::string items;
  for (std::size_t i = offset; i < file.size() && is_item(file[i]);) {
    items.push_back(static_cast<char>(file[i]));
    i = NextItemAfter(file, i + 1, is_item);
    if (i == ~std::size_t{0}) break;
  }
  return items;
}

// Narrow base64 from offset, decoded bit by bit, the alignment's bytes dropped.
Bytes NaiveBase64(const Bytes& file, std::size_t offset, unsigned alignment) {
  Bytes bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : RunItems(file, offset, IsBase64Item)) {
    bits = bits << 6 | static_cast<std::uint32_t>(decode::Base64Value(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  bytes.erase(bytes.begin(), bytes.begin() + std::min<std::size_t>(alignment, bytes.size()));
  return bytes;
}

Bytes NaivePlainHex(const Bytes& file, std::size_t offset) {
  const std::string digits = RunItems(file, offset, IsHexItem);
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(decode::HexValue(digits[i]) << 4 |
                                              decode::HexValue(digits[i + 1])));
  }
  return bytes;
}

void CheckView(const Bytes& file, const EncodedCandidate& candidate) {
  BytesFile bytes(file.data(), file.size());
  std::unique_ptr<decode::TextView> view;
  Check(decode::TextView::Open(bytes, file.size(), candidate, &view, {2, 4}).ok(),
        "a candidate's view opens");
  std::uint64_t length = 0;
  Check(view->Length(&length).ok() && length >= 2, "a view holds its M and Z");
  Bytes whole(static_cast<std::size_t>(length) + 5);
  std::size_t got = 0;
  Check(view->ReadAt(0, whole.data(), whole.size(), &got).ok() && got == length,
        "one read gives the view's Length");
  whole.resize(got);
  Check(whole[0] == 'M' && whole[1] == 'Z', "a view begins with MZ");
  // Backwards, in pieces of 5: every place found again from the index.
  for (std::uint64_t end = length; end > 0;) {
    const std::uint64_t at = end >= 5 ? end - 5 : 0;
    std::uint8_t piece[5];
    Check(view->ReadAt(at, piece, 5, &got).ok() && got == std::min<std::uint64_t>(5, length - at),
          "a piece reads what lies there");
    Check(std::equal(piece, piece + got, whole.begin() + static_cast<std::ptrdiff_t>(at)),
          "a piece reads what the whole read gave");
    end = at;
  }
  std::uint64_t span = 0;
  Check(view->EncodedSpan(length, &span).ok() && span > 0 && span <= file.size() - candidate.offset,
        "the span lies in the file");
  const unsigned alignment = candidate.encoding.key.empty() ? 0 : candidate.encoding.key[0];
  if (candidate.encoding.method == Method::kBase64) {
    Check(whole == NaiveBase64(file, candidate.offset, alignment), "base64 as a naive decoder");
  } else if (candidate.encoding.method == Method::kHex &&
             view->form() == decode::TextForm::kHexPlain &&
             view->width() == decode::TextWidth::kNarrow) {
    Check(whole == NaivePlainHex(file, candidate.offset), "hex as a naive decoder");
  }
}

}  // namespace

std::vector<std::string> Seeds() {
  const std::string mz =
      "TVqQAAMAAAAEAAAA//"
      "8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAgAAAAA4fug4AtAnNIbgBTM0hVGhpcy"
      "Bwcm9ncmFt";
  return {
      std::string("\x10\x00\x00", 3) + mz,
      std::string("\x03\x05\x00", 3) + "x = \"" + mz.substr(0, 30) + "\r\n" + mz.substr(30) + "\"",
      std::string("\x81\x20\x00", 3) + "AE1a" + mz.substr(4) + "\nZk1a" + "AABNWpA=",
      std::string("\x05\x01\x00", 3) + std::string("T\0V\0q\0Q\0\n\0A\0A\0M\0", 16),
      std::string("\x02\x03\x00", 3) + "4d5a9000\n0300 \\x4d\\x5a\\x90 {0x4d, 0x5A,\n 0x9, 0x00}",
      std::string("\x07\x02\x00", 3) + "x = \"" + mz.substr(0, 9) + "\" +\n  \"" +
          mz.substr(9, 30) + "\",\n\t\"" + mz.substr(39) + "\"\n<a>\n  " + mz.substr(0, 13) +
          " \n\n  " + mz.substr(13),
      std::string("\x04\x01\x00", 3) +
          std::string("4\0d\0\n\0 \0005\0a\0"
                      "9\0000\0",
                      16) +
          std::string("\\\0x\0004\0d\0\"\0+\0\"\0\\\0x\0005\0a\0", 22),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint8_t block_selector = input.Byte();
  BlockPlan plan;
  plan.size = 4096 + 37 * block_selector;
  plan.back = input.Byte() % 128;
  plan.small_from = std::size_t{input.Byte()} * 256;
  if (block_selector < 0x80) {
    plan.small_to = plan.small_from + kSmallStretch;
    plan.small = 1 + block_selector % 64;
  }
  Bytes file;
  ExpandGaps(input.rest(), input.rest_size(), kMaxFile, file);
  const std::vector<EncodedCandidate> whole = Find(file, Whole(file.size()));
  const std::vector<EncodedCandidate> blocks = Find(file, plan);
  Check(std::equal(whole.begin(), whole.end(), blocks.begin(), blocks.end(), Same),
        "the same candidates at every block size");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    Check(whole[i].offset < file.size(), "a candidate lies in the file");
    Check(i == 0 || whole[i - 1].offset <= whole[i].offset, "candidates ascend");
    if (i < 64) CheckView(file, whole[i]);
  }
  return 0;
}
