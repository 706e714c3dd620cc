// Paths in the JSON records: as text for everyone, and their exact bytes beside them where the
// text cannot hold them (a Linux name that is not UTF-8, a Windows name with a lone surrogate).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/native_string.h"

namespace veridune::cli {

// record[key]: the path with U+FFFD where it is not valid; and record[key + "_base64"], only
// when that is not exact: its bytes (on Windows its UTF-16LE) in base64.
void PutPath(nlohmann::ordered_json& record, const std::string& key, const NativeString& path);

// record[key] and record[key + "_base64"] as PutPath writes them, for a name's bytes on every
// system: a path read from a file system inside a disk image, whatever the system running.
void PutBytesPath(nlohmann::ordered_json& record, const std::string& key, const std::string& bytes);

// record[key]: the paths as PutPath writes one; and record[key + "_base64"], only when one of
// them is not exact: the same number of elements, each the base64 of its path's bytes where
// that path is not exact and null where it is.
void PutPaths(nlohmann::ordered_json& record, const std::string& key,
              const std::vector<NativeString>& paths);

}  // namespace veridune::cli
