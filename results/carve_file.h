// Carving a bound file: each image written at its exact extent, with the extension of its
// kind, and the overlay after it (one byte or more) as a file of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_facts.h"
#include "results/decoded_images.h"
#include "results/split_file.h"

namespace veridune {

// The output folder is made as by SplitFile. Image k (from 1, in offset order) becomes base
// name + "_#" + k + ".exe", ".dll", ".sys" (a driver), ".efi" or ".bin" (NE and other
// formats), holding its bytes from its offset to its end; its overlay becomes base name +
// "_#" + k + ".overlay". The pieces are copied from file, the source open for reading; length
// is its length when the facts were read: a source shorter now has changed, and nothing is
// carved from it. The first failure ends the carve; the pieces finished before it remain.
SplitResult CarveFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      std::uint64_t length, const std::vector<ImageFacts>& images);

// The same, and then each image in a view as WriteDecodedImages writes it.
SplitResult CarveFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      std::uint64_t length, const std::vector<ImageFacts>& images,
                      const std::vector<ImageInView>& in_views);

// The same with the source opened here once the output folder is made; a source that cannot
// be opened is kOpenSource.
SplitResult CarveFile(const Splitter& splitter, const NativeString& source, std::uint64_t length,
                      const std::vector<ImageFacts>& images);

// ".exe", ".dll", ".sys", ".efi" or ".bin".
NativeString CarvedExtension(const ImageFacts& image);

}  // namespace veridune
