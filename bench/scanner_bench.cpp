// The scanner on buffers in memory, so that only its own work is measured: the pair search
// alone with each implementation, and whole scans (block copies, re-reads, header checks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "bench/random_bytes.h"
#include "detect/bytes_file.h"
#include "detect/pair_finder.h"
#include "detect/scanner.h"

namespace veridune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What fills the buffer: random bytes, "MZ" repeated without a gap, or random bytes with a planted
// header every 64 KiB.
enum class Content { kRandom, kDenseMz, kManyHeaders };

// A 4 KiB image header (offset 128, "PE\0\0") every 64 KiB of random bytes.
Bytes ManyHeaders(std::size_t size) {
  Bytes bytes = bench::RandomBytes(size);
  // A 64 MiB buffer gets 67108864 / 65536 = 1024 headers. The bound keeps 4096 bytes after each
  // start inside the buffer, so the writes up to m + 131 can't run past it.
  for (std::size_t m = 0; m + 4096 <= size; m += 65536) {
    bytes[m] = 'M';
    bytes[m + 1] = 'Z';
    // The header offset as a little-endian 32-bit number, 128, which is where the signature is put
    // below.
    const std::uint8_t offset[4] = {128, 0, 0, 0};
    std::memcpy(&bytes[m + 60], offset, 4);
    std::memcpy(&bytes[m + 128], "PE\0\0", 4);
  }
  return bytes;
}

// Builds each content's 64 MiB on first use and keeps it until the process ends. The reference
// stays good because a std::map doesn't move its elements when others are added. The map has no
// lock, so call this from one thread, and before the timed loop so that filling isn't measured.
const Bytes& Buffer(Content content) {
  static std::map<Content, Bytes> buffers;
  auto found = buffers.find(content);
  if (found != buffers.end()) return found->second;
  constexpr std::size_t kSize = 64 << 20;
  Bytes bytes;
  switch (content) {
    case Content::kRandom:
      bytes = bench::RandomBytes(kSize);
      break;
    case Content::kDenseMz:
      bytes.resize(kSize);
      // Every even position starts an "MZ" pair, so a search gets a hit at every second byte.
      for (std::size_t i = 0; i < kSize; ++i) bytes[i] = i % 2 == 0 ? 'M' : 'Z';
      break;
    case Content::kManyHeaders:
      bytes = ManyHeaders(kSize);
      break;
  }
  return buffers.emplace(content, std::move(bytes)).first->second;
}

// Puts the selection in the caller's optional, so that it lives until the benchmark function
// returns. On false the state already carries the error, and the caller must return without
// running its loop.
bool Choose(benchmark::State& state, PairSearchKind kind, std::optional<ScopedPairSearch>* chosen) {
  for (PairSearchKind available : AvailablePairSearches()) {
    if (available == kind) {
      chosen->emplace(kind);
      return true;
    }
  }
  state.SkipWithError("not available on this machine");
  return false;
}

// A whole scan of a 64 MiB file in memory.
void BM_ScanFile(benchmark::State& state, Content content, PairSearchKind kind) {
  std::optional<ScopedPairSearch> chosen;
  if (!Choose(state, kind, &chosen)) return;
  const Bytes& bytes = Buffer(content);
  BytesFile file(bytes.data(), bytes.size());
  // Made once outside the loop, so its construction isn't part of the measured time.
  BlockBuffer block;
  const Signatures signatures;
  std::size_t headers = 0;
  for (auto _ : state) {
    const ScanResult result = ScanFile(file, bytes.size(), signatures, block);
    headers = result.header_offsets.size();
    benchmark::DoNotOptimize(headers);
  }
  state.counters["headers"] = static_cast<double>(headers);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The pair search alone over one block, as the scanner calls it away from the block's end.
void BM_NextCandidate(benchmark::State& state, Content content, PairSearchKind kind) {
  std::optional<ScopedPairSearch> chosen;
  if (!Choose(state, kind, &chosen)) return;
  const Bytes& bytes = Buffer(content);
  // Fetched after Choose, which makes the wanted implementation the active one.
  const PairSearch& search = ActivePairSearch();
  // The last start searched is kBlockSize - 64, whose 64 bytes still lie wholly inside the block.
  const std::size_t end = kBlockSize - 63;
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t j = 0; (j = search.next_candidate(bytes.data(), j, end)) < end; ++j) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * end));
}

void BM_NextPair(benchmark::State& state, Content content, PairSearchKind kind) {
  std::optional<ScopedPairSearch> chosen;
  if (!Choose(state, kind, &chosen)) return;
  const Bytes& bytes = Buffer(content);
  const PairSearch& search = ActivePairSearch();
  // A pair needs two bytes, so the last start is kBlockSize - 2.
  const std::size_t end = kBlockSize - 1;
  for (auto _ : state) {
    std::size_t found = 0;
    // A result of end or more means no further hit; ++j steps past the last one. In the dense
    // buffer j goes 0, 1, 2, 3, 4, with hits at 0, 2 and 4.
    for (std::size_t j = 0; (j = search.next_pair(bytes.data(), j, end)) < end; ++j) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * end));
}

// A plain copy of every block: what reading costs at the least.
void BM_CopyOnly(benchmark::State& state) {
  const Bytes& bytes = Buffer(Content::kRandom);
  Bytes block(kBlockSize);
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
      // The last copy is shorter when the size isn't a multiple of kBlockSize.
      std::memcpy(block.data(), bytes.data() + at, std::min(kBlockSize, bytes.size() - at));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Registers one benchmark per implementation, pasting its name to the label: random becomes
// random_portable, random_sse2 and so on. Kinds the machine lacks are registered too, and Choose
// reports them as errors at run time.
#define VERIDUNE_BENCH_KINDS(function, content, label)                               \
  BENCHMARK_CAPTURE(function, label##_portable, content, PairSearchKind::kPortable); \
  BENCHMARK_CAPTURE(function, label##_sse2, content, PairSearchKind::kSse2);         \
  BENCHMARK_CAPTURE(function, label##_avx2, content, PairSearchKind::kAvx2);         \
  BENCHMARK_CAPTURE(function, label##_avx512, content, PairSearchKind::kAvx512)

VERIDUNE_BENCH_KINDS(BM_ScanFile, Content::kRandom, random);
VERIDUNE_BENCH_KINDS(BM_ScanFile, Content::kDenseMz, dense_mz);
VERIDUNE_BENCH_KINDS(BM_ScanFile, Content::kManyHeaders, many_headers);
VERIDUNE_BENCH_KINDS(BM_NextCandidate, Content::kRandom, random);
VERIDUNE_BENCH_KINDS(BM_NextCandidate, Content::kDenseMz, dense_mz);
VERIDUNE_BENCH_KINDS(BM_NextPair, Content::kRandom, random);
VERIDUNE_BENCH_KINDS(BM_NextPair, Content::kDenseMz, dense_mz);
BENCHMARK(BM_CopyOnly);

}  // namespace
}  // namespace veridune

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
