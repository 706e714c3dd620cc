// The binary finder of encoded images on buffers in memory, fed in the scan's blocks: its own
// work alone, with each implementation of its first filter, on ordinary bytes and on the
// worst bytes found for it (every other position passes a stride's "MZ" test, every
// position the growing key's, or every byte is a candidate's start of zeros).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "bench/random_bytes.h"
#include "decode/binary_finder.h"
#include "decode/stride_filter.h"
#include "detect/block_buffer.h"

namespace veridune::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Content { kRandom, kZeros, kStrideChain, kAddChain, kIndexChain, kEncodedHeaders };

Bytes Make(Content content, std::size_t size) {
  Bytes bytes = bench::RandomBytes(size);
  switch (content) {
    case Content::kRandom:
      break;
    case Content::kZeros:
      std::fill(bytes.begin(), bytes.end(), 0);
      break;
    case Content::kStrideChain:
      // b[p + 28] = b[p] ^ 'M' at even p, ^ 'Z' at odd: every even position passes stride 28.
      for (std::size_t i = 28; i < size; ++i) {
        bytes[i] = bytes[i - 28] ^ ((i - 28) % 2 == 0 ? 'M' : 'Z');
      }
      break;
    case Content::kAddChain:
      for (std::size_t i = 32; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bytes[i - 32] - ((i - 32) % 2 == 0 ? 'M' : 'Z'));
      }
      break;
    case Content::kIndexChain:
      // A count that goes on, with 'M' ^ k and 'Z' ^ (k + 1) where the growing key wants them.
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
      break;
    case Content::kEncodedHeaders:
      // XOR 33-encoded DOS headers with zero runs, back to back, e_lfanew in range and no
      // signature: each passes every test but the last.
      for (std::size_t m = 0; m + 64 <= size; m += 64) {
        std::memset(&bytes[m], 0x33, 64);
        bytes[m] = 'M' ^ 0x33;
        bytes[m + 1] = 'Z' ^ 0x33;
        bytes[m + 60] = 0x80 ^ 0x33;
      }
      break;
  }
  return bytes;
}

const Bytes& Buffer(Content content) {
  static std::map<Content, Bytes> buffers;
  auto found = buffers.find(content);
  if (found == buffers.end()) found = buffers.emplace(content, Make(content, 64 << 20)).first;
  return found->second;
}

void BM_BinaryFinder(benchmark::State& state, Content content, StrideFilterKind kind) {
  ScopedStrideFilter chosen(kind);
  const Bytes& bytes = Buffer(content);
  const Signatures signatures;
  for (auto _ : state) {
    BinaryFinder finder(signatures);
    for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
      finder.Feed(at, bytes.data() + at, std::min(kBlockSize, bytes.size() - at));
    }
    std::vector<EncodedCandidate> candidates;
    finder.Finish(bytes.size(), &candidates);
    benchmark::DoNotOptimize(candidates.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void RegisterAll() {
  const std::pair<Content, const char*> contents[] = {
      {Content::kRandom, "random"},
      {Content::kZeros, "zeros"},
      {Content::kStrideChain, "stride_chain"},
      {Content::kAddChain, "add_chain"},
      {Content::kIndexChain, "index_chain"},
      {Content::kEncodedHeaders, "encoded_headers"}};
  for (StrideFilterKind kind : AvailableStrideFilters()) {
    ScopedStrideFilter chosen(kind);
    const std::string name = ActiveStrideFilter().name;
    for (const auto& [content, content_name] : contents) {
      benchmark::RegisterBenchmark(
          ("BM_BinaryFinder/" + std::string(content_name) + "_" + name).c_str(), BM_BinaryFinder,
          content, kind)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace veridune::decode

int main(int argc, char** argv) {
  veridune::decode::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
