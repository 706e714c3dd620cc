#include "image/image_facts.h"

#include <algorithm>

#include "detect/bytes_file.h"
#include "image/image_extents.h"
#include "image/pe_reader.h"

namespace veridune {
namespace {

using facts_reading::ExtentParts;
using facts_reading::HeaderReader;
using facts_reading::PlaceImages;
using facts_reading::SettleExtents;

// With in_memory, the file's bytes are all there (SlidingBuffer).
SystemError ReadFacts(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory,
                      std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts) {
  facts->clear();
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  HeaderReader reader(file, file_length, in_memory);
  std::vector<ImageFacts> images(offsets.size());
  std::vector<ExtentParts> parts(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (SystemError error = reader.Read(offsets[i], &images[i], &parts[i]); error.failed()) {
      return error;
    }
  }
  SettleExtents(images, parts);
  PlaceImages(file_length, images);
  *facts = std::move(images);
  return {};
}

}  // namespace

SystemError ReadImageFacts(ReadableFile& file, std::uint64_t file_length,
                           std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts) {
  return ReadFacts(file, file_length, nullptr, std::move(offsets), facts);
}

SystemError ReadImageFactsInMemory(const std::uint8_t* bytes, std::uint64_t length,
                                   std::vector<std::uint64_t> offsets,
                                   std::vector<ImageFacts>* facts) {
  BytesFile file(bytes, length);
  return ReadFacts(file, length, bytes, std::move(offsets), facts);
}

}  // namespace veridune
