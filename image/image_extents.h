// The facts reader's last steps, once every image's own facts are read: each image's extent
// (what of it depends on the headers after it) and then its placement, overlay and end.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_facts.h"
#include "image/pe_headers.h"

namespace veridune::facts_reading {

// The extent of each PE image, now that the headers after it are known: a COFF symbol table
// that holds a later header is not the image's (the next image follows its sections), and a
// certificate table belongs to the image only when it follows the image's last byte. Without
// an extent, only a table whose place alone says whose it is has one.
void SettleExtents(std::vector<ImageFacts>& images, const std::vector<ExtentParts>& parts);

// Placement, overlay and end, once every image's own facts are known.
void PlaceImages(std::uint64_t file_length, std::vector<ImageFacts>& images);

}  // namespace veridune::facts_reading
