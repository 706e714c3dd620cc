#include "results/decoded_images.h"

#include "decode/encoded_view.h"
#include "results/carve_file.h"
#include "results/piece_writer.h"

namespace veridune {

bool DecodedImages::Open(ReadableFile& source, std::uint64_t length,
                         const decode::EncodedImage& image) {
  std::unique_ptr<ReadableFile> view;
  if (decode::OpenEncodedView(source, length, image.candidate, &view).failed() || view == nullptr) {
    return false;
  }
  views_.push_back(std::move(view));
  in_views_.push_back({views_.back().get(), image.facts});
  return true;
}

bool WriteDecodedImages(PieceWriter& writer, const std::vector<ImageInView>& images) {
  for (std::size_t k = 0; k < images.size(); ++k) {
    const ImageInView& image = images[k];
    if (!writer.WritePieceFrom(*image.view,
                               writer.DecodedName(k + 1) + CarvedExtension(image.facts), 0,
                               image.facts.end)) {
      return false;
    }
  }
  return true;
}

}  // namespace veridune
