// The decoded images of a bound file written beside its plain pieces: each read through a
// decoded view of the open source (decode/encoded_view.h), so that a split and a carve write the
// same bytes under the same names, whoever asks for them (the CLI's --carve, the window's split).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/confirm.h"
#include "image/image_facts.h"
#include "platform/file_system.h"

namespace veridune {

class PieceWriter;

// An image read through a reader of its own (a decoded view, whose offset 0 is its M).
struct ImageInView {
  ReadableFile* view;
  ImageFacts facts;  // offsets in the view
};

// The views of a file's encoded images, kept open for a split or carve.
class DecodedImages {
 public:
  // Opens the view of image in the first length bytes of source, which must outlive it. False,
  // and nothing kept, where the source no longer holds the image there or a read fails.
  bool Open(ReadableFile& source, std::uint64_t length, const decode::EncodedImage& image);

  // Those opened, in the order opened.
  const std::vector<ImageInView>& in_views() const { return in_views_; }

 private:
  std::vector<std::unique_ptr<ReadableFile>> views_;
  std::vector<ImageInView> in_views_;
};

// Writes image k (from 1) as the base name + "_decoded_#" + k + the extension of its kind, its
// bytes from 0 to its end in its view. Stops at the first failure, kept in the writer.
bool WriteDecodedImages(PieceWriter& writer, const std::vector<ImageInView>& images);

}  // namespace veridune
