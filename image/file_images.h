// The images of a bound file with their hashes, read after its scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/block_buffer.h"
#include "image/image_facts.h"
#include "image/range_hasher.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace veridune {

// One pass over the first length bytes of file, read into block: the digest of them all and
// of each range (cut at length). Fails with the read's error, or when the file ends before
// length.
SystemError HashRanges(ReadableFile& file, std::uint64_t length,
                       const std::vector<ByteRange>& ranges, Sha256Digest* whole,
                       std::vector<Sha256Digest>* digests, BlockBuffer& block);

struct FileImages {
  std::vector<ImageFacts> images;          // in offset order
  std::vector<Sha256Digest> image_sha256;  // of each image's bytes, offset to end
  Sha256Digest sha256{};                   // of the whole file
};

// The digests of a file read once in order, beside its scan (cli/hash_beside_scan.h).
struct FileHashes {
  Sha256Digest whole{};
  std::vector<RangeDigest> images;  // one a header, in offset order: the bytes it covered
};

// Where the bytes of the images whose headers are at the ascending offsets end, each from its
// header alone (the facts' end, before the next header is known): offset + its size, cut at
// length; none for an image of no known size, which ends at the next header or the end of the
// file. Read together, so that the windows of headers close together are read once.
SystemError ImageEnds(ReadableFile& file, std::uint64_t length,
                      const std::vector<std::uint64_t>& offsets,
                      std::vector<std::optional<std::uint64_t>>* ends);

// The hashes of images (their facts, read from the first length bytes of the file) taken
// from hashes of the same bytes: an error (kOther) when an image's bytes are not the range
// hashed for its header, the file having changed between its scan and its facts.
SystemError TakeHashes(const FileHashes& hashes, FileImages* images);

// Reads the facts of the images at the 0-based offsets and all the hashes, of the first length
// bytes of the open file: those its scan read, with the block its scan read them into. A file
// that ends before that has changed since, and is an error (kOther).
SystemError ReadFileImages(ReadableFile& file, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block);

// The hashes alone, for images whose facts have been read: one pass over the file.
SystemError HashImages(ReadableFile& file, std::uint64_t length, FileImages* images,
                       BlockBuffer& block);

// The same for a path, opened here (the CLI reads the file its scan opened; tools and tests
// have a path). A file shorter than length has changed since its scan, and is an error
// (kOther) rather than facts of something else; what a file gained since is left out, as from
// its scan.
SystemError ReadFileImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block);

}  // namespace veridune
