/*
 * Hashes a file as a whole and by image in one pass over its bytes, and checks that the file still
 * fits the scan the offsets came from. The ReadFileImages overloads read the facts and pass them
 * to HashImages, which turns them into ranges for HashRanges. TakeHashes fills the same result
 * from digests taken earlier, without reading. A short read or a mismatch is reported through the
 * one error made by Changed.
 */
#include "image/file_images.h"

#include <algorithm>
#include <memory>

namespace veridune {
namespace {

SystemError Changed() { return {ErrorKind::kOther, "the file changed since it was scanned"}; }

}  // namespace

SystemError HashRanges(ReadableFile& file, std::uint64_t length,
                       const std::vector<ByteRange>& ranges, Sha256Digest* whole,
                       std::vector<Sha256Digest>* digests, BlockBuffer& block_buffer) {
  // Indices are sorted, not the ranges, so each range keeps its caller's position as its id.
  // Ranges beginning at 300, 100 and 200 are added in the order 1, 2, 0, and the digest of the one
  // at 300 still lands in digests[0].
  std::vector<std::size_t> by_begin(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) by_begin[i] = i;
  std::stable_sort(by_begin.begin(), by_begin.end(),
                   [&](std::size_t a, std::size_t b) { return ranges[a].begin < ranges[b].begin; });
  RangeHasher hasher(true);
  for (const std::size_t i : by_begin) hasher.AddRange(i, ranges[i].begin, ranges[i].end);
  const std::size_t block_bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_buffer.block_size(), length));
  std::uint8_t* const block = block_buffer.Get(block_bytes);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, length - at));
    std::size_t got = 0;
    if (SystemError error = file.ReadAt(at, block, want, &got); error.failed()) return error;
    // Also what ends the loop on a file that has become shorter: a read of 0 bytes would otherwise
    // leave at unmoved for good.
    if (got < want) return Changed();
    hasher.Update(block, got);
    at += got;
  }
  std::vector<RangeDigest> hashed;
  hasher.Finish(whole, &hashed);
  digests->assign(ranges.size(), {});
  for (const RangeDigest& range : hashed) (*digests)[range.id] = range.digest;
  return {};
}

SystemError ImageEnds(ReadableFile& file, std::uint64_t length,
                      const std::vector<std::uint64_t>& offsets,
                      std::vector<std::optional<std::uint64_t>>* ends) {
  std::vector<ImageFacts> facts;
  if (SystemError error = ReadImageFacts(file, length, offsets, &facts); error.failed()) {
    return error;
  }
  if (facts.size() != offsets.size()) return Changed();  // offsets not ascending: not from a scan
  ends->clear();
  // An image's size is its own; only its end without one depends on the others.
  for (const ImageFacts& image : facts) {
    // Without a size of its own, an image's end would change with the offsets passed in, so none
    // is given. The entry is still added, to keep ends in step with offsets.
    ends->push_back(image.size ? std::optional<std::uint64_t>(image.end) : std::nullopt);
  }
  return {};
}

SystemError TakeHashes(const FileHashes& hashes, FileImages* images) {
  if (hashes.images.size() != images->images.size()) return Changed();
  std::vector<Sha256Digest> digests;
  for (std::size_t k = 0; k < hashes.images.size(); ++k) {
    const ByteRange& range = hashes.images[k].range;
    const ImageFacts& image = images->images[k];
    // An end before the offset counts as an empty range: offset 4096 with end 1000 must have been
    // hashed as 4096 to 4096. Any other difference means the digests belong to other facts.
    if (range.begin != image.offset || range.end != std::max(image.offset, image.end)) {
      return Changed();
    }
    digests.push_back(hashes.images[k].digest);
  }
  // Stored only after every range has matched, so a mismatch leaves images untouched.
  images->image_sha256 = std::move(digests);
  images->sha256 = hashes.whole;
  return {};
}

SystemError HashImages(ReadableFile& file, std::uint64_t length, FileImages* images,
                       BlockBuffer& block) {
  std::vector<ByteRange> ranges;
  for (const ImageFacts& image : images->images) ranges.push_back({image.offset, image.end});
  return HashRanges(file, length, ranges, &images->sha256, &images->image_sha256, block);
}

SystemError ReadFileImages(ReadableFile& file, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block) {
  // Filled locally, so a failure in either step leaves result as it was.
  FileImages read;
  if (SystemError error = ReadImageFacts(file, length, offsets, &read.images); error.failed()) {
    return error;
  }
  if (SystemError error = HashImages(file, length, &read, block); error.failed()) return error;
  *result = std::move(read);
  return {};
}

SystemError ReadFileImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t now = 0;
  if (SystemError error = OpenPlainFile(file_system, path, false, &file, &now); error.failed()) {
    return error;
  }
  // A file that has grown is accepted, and only its first length bytes are hashed. One that
  // shrinks after this test is caught by the short read in HashRanges.
  if (now < length) return Changed();
  return ReadFileImages(*file, length, offsets, result, block);
}

}  // namespace veridune
