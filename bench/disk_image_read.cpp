// A disk image scanned through its file systems beside the same disk scanned raw: the
// listing's time (the lister in its child), then every byte of the disk scanned as one file,
// then every piece (each file through its runs, each unclaimed stretch) scanned, from the
// page cache. The parent reads the pieces itself, so their MB/s should be the raw scan's.
//
//   disk_image_read LISTER IMAGE
#include <chrono>
#include <cstdio>

#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "filesystems/disk_image.h"
#include "filesystems/found_in_disk.h"

namespace {

using namespace veridune;
using namespace veridune::filesystems;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: disk_image_read LISTER IMAGE\n", stderr);
    return 2;
  }
  ListerSettings settings;
  settings.program = argv[1];
  auto start = Clock::now();
  OpenedDisk opened;
  if (OpenDiskImage(RealFileSystem(), settings, argv[2], &opened).failed()) return 1;
  const double listing = Seconds(start);
  const std::vector<FoundInDisk> pieces = PiecesToScan(opened.listing);
  const Signatures signatures;
  BlockBuffer block;
  const std::uint64_t disk_length = opened.listing.disk_size;
  for (int pass = 0; pass < 2; ++pass) {  // the first warms the page cache
    start = Clock::now();
    const ScanResult raw = ScanFile(*opened.disk, disk_length, signatures, block);
    const double raw_seconds = Seconds(start);
    start = Clock::now();
    std::uint64_t piece_bytes = 0;
    std::size_t headers = 0;
    for (const FoundInDisk& piece : pieces) {
      std::unique_ptr<ReadableFile> file;
      if (OpenPiece(*opened.disk, piece, &file).failed()) return 1;
      std::uint64_t length = 0;
      (void)file->Length(&length);
      headers += ScanFile(*file, length, signatures, block).header_offsets.size();
      piece_bytes += length;
    }
    const double piece_seconds = Seconds(start);
    if (pass == 1) {
      std::printf("%s: %zu pieces, listed in %.3f s\n", argv[2], pieces.size(), listing);
      std::printf("  raw:    %.0f MiB in %.3f s, %.0f MB/s, %zu headers\n", disk_length / 1048576.0,
                  raw_seconds, disk_length / raw_seconds / 1e6, raw.header_offsets.size());
      std::printf("  pieces: %.0f MiB in %.3f s, %.0f MB/s, %zu headers\n", piece_bytes / 1048576.0,
                  piece_seconds, piece_bytes / piece_seconds / 1e6, headers);
    }
  }
  return 0;
}
