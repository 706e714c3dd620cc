// The lister's bytes as the parent parses them, for any bytes: no crash, every volume inside
// the disk and apart from the next, every run of every file inside its volume and in file
// order, and every piece to scan read within the disk.
//
// Input: the listing's bytes, as the lister writes them (listing_format.h).
#include <vector>

#include "detect/bytes_file.h"
#include "filesystems/found_in_disk.h"
#include "filesystems/listing_reader.h"
#include "filesystems/listing_writer.h"
#include "fuzz/fuzz_target.h"

namespace veridune::fuzz {

constexpr std::uint64_t kDisk = 1 << 20;

std::vector<std::string> Seeds() {
  using namespace filesystems;
  ListingWriter whole;
  whole.Disk(kDisk, "raw");
  whole.Volumes({{0, 4096, {}, {}, 0, 0}, {4096, kDisk - 4096, {}, {}, 0, 0}});
  whole.VolumeError(0, "no file system");
  whole.VolumeDone(0);
  whole.FileSystem(1, "ntfs", 512, 4096);
  ListedFile file;
  file.volume = 1;
  file.path = "/a.exe";
  file.size = file.initialized = 5000;
  file.runs = {{0, 8192, 4096, false}, {4096, 0, 512, true}, {4608, 20480, 4096, false}};
  whole.File(file);
  file.path = "/b.txt";
  file.stream = "s";
  file.resident = true;
  file.resident_bytes = {'M', 'Z', 0, 0};
  file.size = 4;
  whole.File(file);
  whole.Unallocated(1, 65536, 4096);
  whole.VolumeDone(1);
  whole.End();
  const std::string bytes = whole.Take();
  return {bytes, bytes.substr(0, bytes.size() / 2), std::string("VDFL\x01", 5)};
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::filesystems;
  using veridune::fuzz::Check;
  const DiskListing listing =
      ParseListing(std::string_view(reinterpret_cast<const char*>(data), size), fuzz::kDisk, "");
  Check(!listing.volumes.empty(), "no volume");
  std::uint64_t end = 0;
  for (const ListedVolume& volume : listing.volumes) {
    Check(volume.offset >= end && volume.length <= fuzz::kDisk &&
              volume.offset <= fuzz::kDisk - volume.length,
          "a volume outside the disk or over the one before");
    end = volume.offset + volume.length;
  }
  for (const ListedFile& file : listing.files) {
    Check(file.volume < listing.volumes.size(), "a file of no volume");
    const ListedVolume& volume = listing.volumes[file.volume];
    Check(volume.error.empty(), "a file of a volume read raw");
    std::uint64_t next = 0;
    for (const DiskRun& run : file.runs) {
      Check(run.file_offset >= next && run.length > 0, "runs out of order");
      next = run.file_offset + run.length;
      Check(run.sparse || (run.disk_offset >= volume.offset &&
                           run.disk_offset - volume.offset + run.length <= volume.length),
            "a run outside its volume");
    }
  }
  // Every piece reads inside the disk: a disk of zeros whose reads past its end would fail.
  static const std::vector<std::uint8_t> zeros(fuzz::kDisk);
  BytesFile disk(zeros.data(), zeros.size());
  std::vector<std::uint8_t> buffer(4096);
  for (const FoundInDisk& piece : PiecesToScan(listing)) {
    std::unique_ptr<ReadableFile> file;
    Check(OpenPiece(disk, piece, &file).ok(), "a piece does not open");
    std::uint64_t length = 0;
    Check(file->Length(&length).ok(), "a piece has no length");
    for (std::uint64_t at = 0; at < length && at < (256u << 10); at += buffer.size()) {
      std::size_t got = 0;
      Check(file->ReadAt(at, buffer.data(), buffer.size(), &got).ok(), "a read fails");
    }
  }
  return 0;
}
