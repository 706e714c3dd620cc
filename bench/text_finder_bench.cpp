// The text finder over buffers in memory, fed in the scan's blocks: what it costs the common
// files (random bytes, prose, base64 of no program) and the worst a crafted file can make of
// it (every byte an anchor whose pattern holds); and the decoded view of a long base64 text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/random_bytes.h"
#include "decode/text_finder.h"
#include "decode/text_view.h"
#include "detect/block_buffer.h"
#include "detect/bytes_file.h"

namespace veridune {
namespace {

using Bytes = std::vector<std::uint8_t>;
// 64 MiB, or 67108864 bytes: the size aimed at for the buffers Content makes. The line breaks of
// the two base64 ones come on top of it.
constexpr std::size_t kSize = 64 << 20;

// Encodes whole groups of three bytes, so one or two bytes left at the end are dropped and no "="
// is written. line is 0 for no breaks, or at least 4, since line / 4 divides below.
std::string Base64Lines(const Bytes& bytes, std::size_t line, bool utf16) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int k = 0; k < 4; ++k) {
      // Takes the 24-bit group six bits at a time from the top, by shifts of 18, 12, 6 and 0. The
      // bytes 4D 5A 90 give 19, 21, 42 and 16, which is "TVqQ".
      text += kAlphabet[(group >> (18 - 6 * k)) & 63];
      if (utf16) text += '\0';
    }
    // Counts in groups of four characters: a line of 76 breaks after every 19 groups, 57 bytes of
    // input. The UTF-16 break needs its length given, or the string would end before its zero
    // byte.
    if (line > 0 && (i / 3 + 1) % (line / 4) == 0) text += utf16 ? std::string("\n\0", 2) : "\n";
  }
  return text;
}

// pattern must not be empty, as its size is the divisor. The last copy is cut where size falls:
// ten characters into 64 MiB leave a tail of four.
Bytes Repeated(const std::string& pattern, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
  return bytes;
}

// Makes a buffer the first time its name is asked for and keeps it for the rest of the run, since
// the library may call a benchmark several times to settle its iterations. The reference stays
// good as later names are added, because a std::map doesn't move its elements. An unknown name
// gives an empty buffer.
const Bytes& Content(const std::string& name) {
  static std::map<std::string, Bytes> contents;
  if (auto found = contents.find(name); found != contents.end()) return found->second;
  Bytes bytes;
  if (name == "random") {
    bytes = bench::RandomBytes(kSize);
  } else if (name == "prose") {
    // "TV", "NW" and "5a" are also found in encoded programs: the bytes 4D 5A begin with "TV" in
    // base64 and end in "5a" in hex.
    const char* words[] = {"the ",    "Veridune ", "finds ", "1,500 ", "programs ", "in ",
                           "files\n", "Wine ",     "W32 ",   "5a ",    "NW ",       "TV. "};
    // A fixed seed, so that the prose is the same on every run and its times can be compared.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < kSize) text += words[random() % 12];
    bytes.assign(text.begin(), text.begin() + kSize);
  } else if (name == "debian_text") {
    // Debian's own text: Perl and Python sources, C headers, one after another.
    for (const char* folder :
         {"/usr/share/perl", "/usr/lib/python3/dist-packages", "/usr/include"}) {
      // A folder that is missing or can't be read sets error, which ends its loop and goes on to
      // the next folder.
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
           !error && it != std::filesystem::recursive_directory_iterator() && bytes.size() < kSize;
           it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
      }
    }
    // Files are appended whole, so the last may run past kSize and is cut here. The min keeps a
    // smaller collection from being filled up with zeros.
    bytes.resize(std::min(bytes.size(), kSize));
  } else if (name == "wine_programs") {
    // Windows programs, Wine's: code, zeros, UTF-16 strings, as much of a disk is.
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(
             "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", error);
         !error && it != std::filesystem::directory_iterator() && bytes.size() < kSize;
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
    }
    bytes.resize(std::min(bytes.size(), kSize));
  } else if (name == "base64") {
    // Four characters for three bytes: 48 MiB of input makes 64 MiB of text, before the line
    // breaks.
    const std::string text = Base64Lines(bench::RandomBytes(kSize / 4 * 3), 76, false);
    bytes.assign(text.begin(), text.end());
  } else if (name == "base64_utf16") {
    // Two bytes a character, so half the input of the plain base64 fills the same 64 MiB.
    const std::string text = Base64Lines(bench::RandomBytes(kSize / 8 * 3), 76, true);
    bytes.assign(text.begin(), text.end());
  } else if (name == "crafted_tvq") {
    bytes = Repeated("TVqQ", kSize);  // a candidate every group
  } else if (name == "crafted_anchors") {
    bytes = Repeated("TVpNWg1a5a", kSize);  // every pattern's anchor, each holding
  } else if (name == "crafted_utf16") {
    // The length is given because the literal holds zero bytes, at the first of which the string
    // would otherwise end.
    bytes = Repeated(std::string("T\0V\0q\0Q\0", 8), kSize);
  } else if (name == "crafted_hex") {
    bytes = Repeated("4d5a", kSize);
  } else if (name == "crafted_list") {
    bytes = Repeated("0x4d,0x5a,", kSize);
  } else if (name == "crafted_escaped") {
    // The text itself holds the backslashes: eight characters a copy, not the two bytes they stand
    // for.
    bytes = Repeated("\\x4d\\x5a", kSize);
  } else if (name == "crafted_utf16_nw") {
    // Here the program's first bytes start at the third byte of a base64 group: the low two bits
    // of "F" and the six of "N" make 4D, the six of "W" and the top two of "p" make 5A.
    bytes = Repeated(std::string("A\0F\0N\0W\0p\0A\0", 12), kSize);
  } else if (name == "crafted_lines") {
    // The four characters of "TVqQ" with a CR LF and a lone LF among them, so no group is whole on
    // one line.
    bytes = Repeated("TV\r\nq\nQ", kSize);
  }
  return contents.emplace(name, std::move(bytes)).first->second;
}

void BM_TextFinder(benchmark::State& state, const std::string& name) {
  // Fetched before the timed loop, so making the buffer isn't measured.
  const Bytes& bytes = Content(name);
  std::size_t found = 0;
  for (auto _ : state) {
    // A new finder each time, as the offsets fed start again from 0.
    decode::TextFinder finder;
    for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
      finder.Feed(at, bytes.data() + at, std::min(kBlockSize, bytes.size() - at));
    }
    std::vector<decode::EncodedCandidate> candidates;
    finder.Finish(bytes.size(), &candidates);
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A 48 MiB program's base64, wrapped at 76, read through its view in the scan's blocks.
void BM_Base64View(benchmark::State& state) {
  // 48 MiB divides by three, so the encoding drops nothing of the image.
  Bytes image = bench::RandomBytes(48 << 20, 9);
  image[0] = 'M';
  image[1] = 'Z';
  const std::string text = Base64Lines(image, 76, false);
  const Bytes file(text.begin(), text.end());
  BytesFile bytes(file.data(), file.size());
  Bytes block(kBlockSize);
  // Opening the view is timed along with the reading.
  for (auto _ : state) {
    std::unique_ptr<decode::TextView> view;
    decode::EncodedCandidate candidate;
    candidate.encoding.method = decode::Method::kBase64;
    if (decode::TextView::Open(bytes, file.size(), candidate, &view).failed()) {
      state.SkipWithError("no view");
      return;
    }
    // Moves on by what was got, not by the block's size, so a short read skips nothing; a read of
    // no bytes is the end.
    for (std::uint64_t at = 0;;) {
      std::size_t got = 0;
      if (view->ReadAt(at, block.data(), block.size(), &got).failed() || got == 0) break;
      at += got;
    }
  }
  // The rate is of encoded text, line breaks included, not of the smaller image it decodes to.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// Buffers are made on first use, so a run with a benchmark filter makes just those it needs.
BENCHMARK_CAPTURE(BM_TextFinder, random, std::string("random"));
BENCHMARK_CAPTURE(BM_TextFinder, prose, std::string("prose"));
BENCHMARK_CAPTURE(BM_TextFinder, debian_text, std::string("debian_text"));
BENCHMARK_CAPTURE(BM_TextFinder, wine_programs, std::string("wine_programs"));
BENCHMARK_CAPTURE(BM_TextFinder, base64, std::string("base64"));
BENCHMARK_CAPTURE(BM_TextFinder, base64_utf16, std::string("base64_utf16"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_tvq, std::string("crafted_tvq"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_anchors, std::string("crafted_anchors"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_utf16, std::string("crafted_utf16"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_hex, std::string("crafted_hex"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_lines, std::string("crafted_lines"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_list, std::string("crafted_list"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_escaped, std::string("crafted_escaped"));
BENCHMARK_CAPTURE(BM_TextFinder, crafted_utf16_nw, std::string("crafted_utf16_nw"));
BENCHMARK(BM_Base64View);

}  // namespace
}  // namespace veridune

BENCHMARK_MAIN();
