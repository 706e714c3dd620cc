// Parses the lister's bytes (listing_format.h) as hostile input: every length is checked
// against what is left of the bytes and every offset against the disk and its volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filesystems/disk_listing.h"

namespace veridune::filesystems {

// Never fails as a whole. What was read to a volume's end is kept; a volume not read to its
// end keeps none of its files and gets an error: `stopped_why` when the lister was stopped or
// failed (empty when it ended well), else the bytes' own fault, else "the listing ends
// early". Bytes
// with no volume table make the whole disk one volume at 0 with such an error.
// disk_length is the length the parent reads the disk at; every run must lie within it. 0:
// the parent reads the disk through the lister too, and takes the length the lister says.
DiskListing ParseListing(std::string_view bytes, std::uint64_t disk_length,
                         std::string_view stopped_why);

}  // namespace veridune::filesystems
