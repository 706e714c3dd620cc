// The text finder and the decoded views on hostile bytes: the same candidates at any block
// size with blocks read again, each candidate's view opening, reading the same bytes in one
// pass and piece by piece, as long as its Length, its span inside the file; narrow base64 and
// plain hex checked against a naive decoder of the run.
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

// Narrow base64 from offset: characters up to the first that is neither one nor a line break,
// decoded bit by bit, the alignment's bytes dropped.
Bytes NaiveBase64(const Bytes& file, std::size_t offset, unsigned alignment) {
  Bytes bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = offset; i < file.size(); ++i) {
    if (decode::IsLineBreak(file[i])) continue;
    const int value = decode::Base64Value(file[i]);
    if (value < 0) break;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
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
  Bytes bytes;
  int high = -1;
  for (std::size_t i = offset; i < file.size(); ++i) {
    if (decode::IsLineBreak(file[i])) continue;
    const int value = decode::HexValue(file[i]);
    if (value < 0) break;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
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
             view->form() == decode::TextForm::kHexPlain) {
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
