#include "detect/file_images.h"

#include <algorithm>
#include <memory>
#include <numeric>

namespace veridune {
namespace {

SystemError Changed() { return {ErrorKind::kOther, "the file changed since it was scanned"}; }

}  // namespace

SystemError HashRanges(ReadableFile& file, std::uint64_t length, const std::vector<ByteRange>& ranges,
                       Sha256Digest* whole, std::vector<Sha256Digest>* digests,
                       std::size_t block_size) {
  Sha256 file_hash;
  std::vector<std::unique_ptr<Sha256>> hashes;
  for (std::size_t i = 0; i < ranges.size(); ++i) hashes.push_back(std::make_unique<Sha256>());
  // Ranges by their start; those a block touches are kept apart so that a file of many
  // headers costs no more per block than the ranges that are open.
  std::vector<std::size_t> by_begin(ranges.size());
  std::iota(by_begin.begin(), by_begin.end(), std::size_t{0});
  std::stable_sort(by_begin.begin(), by_begin.end(),
                   [&](std::size_t a, std::size_t b) { return ranges[a].begin < ranges[b].begin; });
  std::size_t next_to_open = 0;
  std::vector<std::size_t> open;
  std::vector<std::uint8_t> block(std::max<std::size_t>(block_size, 1));
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - at));
    std::size_t got = 0;
    if (SystemError error = file.ReadAt(at, block.data(), want, &got); error.failed()) return error;
    if (got < want) return Changed();
    file_hash.Update(block.data(), got);
    const std::uint64_t block_end = at + got;
    while (next_to_open < by_begin.size() && ranges[by_begin[next_to_open]].begin < block_end) {
      open.push_back(by_begin[next_to_open++]);
    }
    for (const std::size_t i : open) {
      const std::uint64_t begin = std::max(ranges[i].begin, at);
      const std::uint64_t end = std::min(ranges[i].end, block_end);
      if (begin < end) hashes[i]->Update(block.data() + (begin - at), static_cast<std::size_t>(end - begin));
    }
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](std::size_t i) { return ranges[i].end <= block_end; }),
               open.end());
    at = block_end;
  }
  *whole = file_hash.Finish();
  digests->clear();
  for (const auto& hash : hashes) digests->push_back(hash->Finish());
  return {};
}

SystemError ReadFileImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           std::size_t block_size) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t now = 0;
  if (SystemError error = file_system.OpenForReading(path, &file); error.failed()) return error;
  if (SystemError error = file_system.FileLength(path, &now); error.failed()) return error;
  if (now < length) return Changed();
  FileImages read;
  if (SystemError error = ReadImageFacts(*file, length, offsets, &read.images); error.failed()) {
    return error;
  }
  std::vector<ByteRange> ranges;
  for (const ImageFacts& image : read.images) ranges.push_back({image.offset, image.end});
  if (SystemError error =
          HashRanges(*file, length, ranges, &read.sha256, &read.image_sha256, block_size);
      error.failed()) {
    return error;
  }
  *result = std::move(read);
  return {};
}

}  // namespace veridune
