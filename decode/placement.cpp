#include "decode/placement.h"

namespace veridune::decode {

SpanPlacement PlaceSpan(const std::vector<ImageFacts>& plain, const FileSpan& span) {
  SpanPlacement where;
  if (span.offset == 0) where.placement = Placement::kStart;
  // The innermost is the latest to begin of those that hold it.
  for (const ImageFacts& image : plain) {
    if (image.offset <= span.offset && span.offset < image.end) {
      where.placement = Placement::kInside;
      where.inside = image.offset;
    }
  }
  return where;
}

}  // namespace veridune::decode
