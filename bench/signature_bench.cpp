// What checking a signature costs: the Authenticode digest of an image (MB/s, one and two
// algorithms in one pass) and decoding and verifying one signature, without roots and with
// them (the chain built and checked). The signatures are the fuzz target's seeds, made by
// osslsigncode with the test authority.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "detect/bytes_file.h"
#include "image/signature_check.h"

namespace veridune {
namespace {

std::string Seed(const char* name) {
  std::ifstream in(std::string(VERIDUNE_SIGNATURE_SEEDS) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ImageDigest(benchmark::State& state, std::vector<DigestAlgorithm> algorithms) {
  const std::size_t size = 64 << 20;
  const std::vector<std::uint8_t> bytes(size + 8, 0x5A);
  BytesFile file(bytes.data(), bytes.size());
  CertificateTable layout;
  layout.checksum_offset = 0xD8;
  layout.directory_offset = 0x128;
  layout.offset = size;
  layout.size = 8;
  std::vector<std::vector<std::uint8_t>> digests;
  for (auto _ : state) {
    if (ImageDigests(file, layout, algorithms, &digests).failed()) state.SkipWithError("read");
    benchmark::DoNotOptimize(digests);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK_CAPTURE(ImageDigest, sha1, {DigestAlgorithm::kSha1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageDigest, sha256, {DigestAlgorithm::kSha256})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImageDigest, sha1_and_sha256, {DigestAlgorithm::kSha1, DigestAlgorithm::kSha256})
    ->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state, const char* seed, bool roots) {
  const std::string blob = Seed(seed);
  std::unique_ptr<AuthenticodeVerifier> verifier;
  const NativeString path =
      roots ? FromUtf8(std::string(VERIDUNE_SIGNATURE_SEEDS) + "/root.pem") : NativeString();
  if (blob.empty() || CreateAuthenticodeVerifier(path, &verifier).failed()) {
    state.SkipWithError("no seeds");
    return;
  }
  std::vector<DecodedSignature> decoded;
  for (auto _ : state) {
    decoded.clear();
    verifier->Decode(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size(), &decoded);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK_CAPTURE(Decode, sha256_no_roots, "sha256.p7", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, sha256_roots, "sha256.p7", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, nested_roots, "sha1-nested-sha256.p7", true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Decode, rfc3161_roots, "expired-rfc3161.p7", true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veridune

BENCHMARK_MAIN();
