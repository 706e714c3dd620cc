// Where an encoded image's bytes lie among the plain images of the file that holds them, in
// the words of a plain image's placement (image/image_facts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/decoded_view.h"
#include "image/image_facts.h"

namespace veridune::decode {

struct SpanPlacement {
  // kStart: its lowest byte is the file's first; kInside: within the extent (offset to end) of
  // a plain image; kAppended: past every plain image that begins before it.
  Placement placement = Placement::kAppended;
  std::optional<std::uint64_t> inside;  // kInside: the offset of the innermost such image
};

// plain: the file's plain images in offset order, with their ends.
SpanPlacement PlaceSpan(const std::vector<ImageFacts>& plain, const FileSpan& span);

}  // namespace veridune::decode
