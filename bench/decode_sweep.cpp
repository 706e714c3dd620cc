// The plain scan with the encoded images of every file (or the plain scan alone, --plain),
// over every file named and every file below every folder named, on one thread: how fast, and
// every encoded image found, for the sweep of Debian's own files (none should hold one) and
// the 1 GiB file's row beside the read loop.
//
// usage: decode_sweep [--plain] PATH...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "decode/encoded_images.h"
#include "platform/digest.h"

namespace {

using namespace veridune;

struct Totals {
  unsigned long long files = 0;
  unsigned long long bytes = 0;
  unsigned long long images = 0;
  unsigned long long failures = 0;
};

void Sweep(const std::string& path, bool plain, const Signatures& signatures, BlockBuffer& block,
           Totals& totals) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  if (OpenPlainFile(RealFileSystem(), FromUtf8(path), false, &file, &length).failed()) {
    ++totals.failures;
    return;
  }
  ++totals.files;
  totals.bytes += length;
  if (plain) {
    if (ScanFile(*file, length, signatures, block).end != ScanEnd::kComplete) ++totals.failures;
    return;
  }
  std::vector<decode::EncodedImage> images;
  if (decode::ScanWithEncodedImages(*file, length, signatures, block, &images).end !=
      ScanEnd::kComplete) {
    ++totals.failures;
  }
  for (const decode::EncodedImage& image : images) {
    ++totals.images;
    std::printf("%s: encoded at %llu, %s %s, %llu bytes\n", path.c_str(),
                static_cast<unsigned long long>(image.span.offset),
                decode::MethodName(image.candidate.encoding.method),
                LowerHex(image.candidate.encoding.key).c_str(),
                static_cast<unsigned long long>(image.span.size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  const Signatures signatures;
  BlockBuffer block;
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
      continue;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[i], error)) {
      Sweep(argv[i], plain, signatures, block, totals);
      continue;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(
             argv[i], std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->is_regular_file(error) && !it->is_symlink(error)) {
        Sweep(it->path().string(), plain, signatures, block, totals);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%s: %llu files, %.2f GiB in %.3f s (%.2f GB/s), %llu encoded images, %llu "
      "failures\n",
      plain ? "plain scan" : "scan with encoded images", totals.files,
      static_cast<double>(totals.bytes) / (1 << 30), seconds,
      static_cast<double>(totals.bytes) / seconds / 1e9, totals.images, totals.failures);
  return totals.images == 0 ? 0 : 1;
}
