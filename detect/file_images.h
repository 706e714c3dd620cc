// The images of a bound file with their hashes, read after its scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/image_facts.h"
#include "platform/file_system.h"
#include "platform/sha256.h"

namespace veridune {

struct ByteRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // no bytes when end <= begin
};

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

// Reads the facts of the images at the 0-based offsets and all the hashes, of the first length
// bytes of the open file: those its scan read, with the block its scan read them into. A file
// that ends before that has changed since, and is an error (kOther).
SystemError ReadFileImages(ReadableFile& file, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block);

// The same for a path, opened here (the CLI reads the file its scan opened; tools and tests
// have a path). A file shorter than length has changed since its scan, and is an error
// (kOther) rather than facts of something else; what a file gained since is left out, as from
// its scan.
SystemError ReadFileImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                           const std::vector<std::uint64_t>& offsets, FileImages* result,
                           BlockBuffer& block);

}  // namespace veridune
