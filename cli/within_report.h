// Where a bound file found in a disk image lies, in both reports: the JSON's `within` object
// (docs/json.md) and the text report's words after the image's path and " // ".
#pragma once

#include <nlohmann/json.hpp>

#include "filesystems/found_in_disk.h"

namespace veridune::cli {

// {"volume", "filesystem", "path" (and "path_base64" when its bytes are no UTF-8), "meta",
// "allocated", "area"}, null where the piece has no such thing.
nlohmann::ordered_json WithinJson(const filesystems::Within& within);

}  // namespace veridune::cli
