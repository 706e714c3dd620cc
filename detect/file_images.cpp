/*
 * Gathers the facts of a file's images and the SHA-256 of each image and of the whole file. The
 * facts come first, because each image's offset and end give the range to hash. HashRanges then
 * computes all the digests in one pass, feeding each block to the file's hash and to the ranges
 * that overlap it. Results are handed over just on success, so a failed call leaves the caller's
 * output as it was.
 */
#include "detect/file_images.h"

#include <algorithm>
#include <memory>

namespace veridune {
namespace {

SystemError Changed() { return {ErrorKind::kOther, "the file changed since it was scanned"}; }

}  // namespace

SystemError HashRanges(ReadableFile& file, std::uint64_t length,
                       const std::vector<ByteRange>& ranges, Sha256Digest* whole,
                       std::vector<Sha256Digest>* digests, BlockBuffer& block_buffer) {
  Sha256 file_hash;
  std::vector<std::unique_ptr<Sha256>> hashes(ranges.size());
  std::vector<Sha256Digest> found(ranges.size());
  // A range from the first byte (the image at the start) is a prefix of the file: its digest
  // is the file's hash taken at its end, so its bytes are hashed once, not twice.
  std::vector<std::size_t> prefixes;
  // The other ranges by their start; those a block touches are kept apart so that a file of
  // many headers costs no more per block than the ranges that are open.
  std::vector<std::size_t> by_begin;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].begin == 0) {
      prefixes.push_back(i);
    } else {
      // A range that gets no Sha256 of its own keeps a null here, which tells the last loop that
      // its digest comes from the file's hash.
      by_begin.push_back(i);
      hashes[i] = std::make_unique<Sha256>();
    }
  }
  // A range may claim to end past the file: with length 3000, one of 0 to 5000 is cut at 3000 and
  // gets the whole file's digest.
  const auto cut_end = [&](std::size_t i) { return std::min(ranges[i].end, length); };
  std::stable_sort(prefixes.begin(), prefixes.end(),
                   [&](std::size_t a, std::size_t b) { return cut_end(a) < cut_end(b); });
  std::stable_sort(by_begin.begin(), by_begin.end(),
                   [&](std::size_t a, std::size_t b) { return ranges[a].begin < ranges[b].begin; });
  std::size_t next_prefix = 0;
  std::size_t next_to_open = 0;
  std::vector<std::size_t> open;
  const std::size_t block_bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_buffer.block_size(), length));
  // Get ends any view the block held, so file must not be the one Held returned for this same
  // block.
  std::uint8_t* const block = block_buffer.Get(block_bytes);
  for (std::uint64_t at = 0; at < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes, length - at));
    std::size_t got = 0;
    if (SystemError error = file.ReadAt(at, block, want, &got); error.failed()) return error;
    if (got < want) return Changed();
    const std::uint64_t block_end = at + got;
    std::uint64_t hashed = at;
    // Strictly less: a prefix ending exactly at the block's end waits for the next round. With
    // blocks of 10 and length 25, prefixes ending at 4 and 10 get their digests in the first and
    // second blocks, the latter before any new byte is added; one ending at 25 is left for after
    // the loop.
    for (; next_prefix < prefixes.size() && cut_end(prefixes[next_prefix]) < block_end;
         ++next_prefix) {
      const std::uint64_t end = std::max(cut_end(prefixes[next_prefix]), hashed);
      file_hash.Update(block + (hashed - at), static_cast<std::size_t>(end - hashed));
      hashed = end;
      found[prefixes[next_prefix]] = file_hash.DigestSoFar();
    }
    file_hash.Update(block + (hashed - at), static_cast<std::size_t>(block_end - hashed));
    // The sort by begin lets this cursor move forward only, opening each range in the first block
    // that reaches it.
    while (next_to_open < by_begin.size() && ranges[by_begin[next_to_open]].begin < block_end) {
      open.push_back(by_begin[next_to_open++]);
    }
    for (const std::size_t i : open) {
      // With blocks of 10, a range of 7 to 23 is hashed as 7 to 10, 10 to 20 and 20 to 23, then
      // dropped from the open list.
      const std::uint64_t begin = std::max(ranges[i].begin, at);
      const std::uint64_t end = std::min(ranges[i].end, block_end);
      if (begin < end) {
        hashes[i]->Update(block + (begin - at), static_cast<std::size_t>(end - begin));
      }
    }
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](std::size_t i) { return ranges[i].end <= block_end; }),
               open.end());
    at = block_end;
  }
  // The prefixes that run to the end of the file (or past it) are the whole file.
  *whole = file_hash.Finish();
  for (; next_prefix < prefixes.size(); ++next_prefix) found[prefixes[next_prefix]] = *whole;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // A range that is empty or begins at or past length was never updated, so it gets the digest
    // of no bytes.
    if (hashes[i]) found[i] = hashes[i]->Finish();
  }
  *digests = std::move(found);
  return {};
}

SystemError ReadFileImages(ReadableFile& file, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block) {
  FileImages read;
  if (SystemError error = ReadImageFacts(file, length, offsets, &read.images); error.failed()) {
    return error;
  }
  std::vector<ByteRange> ranges;
  // Kept in the order of the images, so that image_sha256[i] belongs to images[i].
  for (const ImageFacts& image : read.images) ranges.push_back({image.offset, image.end});
  if (SystemError error = HashRanges(file, length, ranges, &read.sha256, &read.image_sha256, block);
      error.failed()) {
    return error;
  }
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
  // A file that has grown passes, as the call below reads no further than length.
  if (now < length) return Changed();
  return ReadFileImages(*file, length, offsets, result, block);
}

}  // namespace veridune
