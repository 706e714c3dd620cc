#include "image/image_extents.h"

#include <algorithm>

#include "image/certificate_table.h"

namespace veridune::facts_reading {

void SettleExtents(std::vector<ImageFacts>& images, const std::vector<ExtentParts>& parts) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    ImageFacts& image = images[i];
    const ExtentParts& part = parts[i];
    if (!part.sized) {
      if (const auto owner = part.certificate ? OwnerByPlace(*part.certificate) : std::nullopt) {
        image.certificate_table = part.certificate;
        image.certificate_table->owner = *owner;
      }
      continue;
    }
    std::uint64_t end = part.loaded_end;
    if (part.symbols_end) {
      const auto next = std::lower_bound(
          images.begin() + static_cast<std::ptrdiff_t>(i) + 1, images.end(), image.offset + end,
          [](const ImageFacts& later, std::uint64_t at) { return later.offset < at; });
      if (next == images.end() || next->offset >= image.offset + *part.symbols_end) {
        end = *part.symbols_end;
      }
    }
    if (part.certificate) {
      image.certificate_table = part.certificate;
      image.certificate_table->owner = OwnerOf(*part.certificate, image.offset, &end);
    }
    image.size = image.truncated ? end : std::min(end, part.available);
  }
}

// Placement, overlay and end, once every image's own facts are known.
void PlaceImages(std::uint64_t file_length, std::vector<ImageFacts>& images) {
  std::vector<std::uint64_t> extent_end(images.size());  // where each image claims to end
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint64_t next = i + 1 < images.size() ? images[i + 1].offset : file_length;
    ImageFacts& image = images[i];
    if (image.size) {
      extent_end[i] = image.offset + *image.size;
      image.end = std::min(extent_end[i], file_length);
    } else {
      extent_end[i] = next;
      image.end = std::min(next, file_length);
    }
    image.placement = image.offset == 0 ? Placement::kStart : Placement::kAppended;
    // The innermost image before it whose extent holds it.
    for (std::size_t j = i; j-- > 0;) {
      if (images[i].offset < extent_end[j]) {
        image.placement = Placement::kInside;
        image.inside = images[j].offset;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    ImageFacts& image = images[i];
    if (!image.size) continue;
    if (image.truncated) {
      image.overlay = 0;
      continue;
    }
    std::uint64_t limit = file_length;
    for (std::size_t k = i + 1; k < images.size(); ++k) {
      if (images[k].offset >= extent_end[i]) {
        limit = std::min(images[k].offset, file_length);  // a header may be given past the end
        break;
      }
    }
    if (image.inside) {
      for (std::size_t j = i; j-- > 0;) {
        if (images[j].offset == *image.inside) limit = std::min(limit, images[j].end);
      }
    }
    image.overlay = limit > image.end ? limit - image.end : 0;
  }
}

}  // namespace veridune::facts_reading
