// What a walk may be told to pass over. Only the command-line companion sets these; the
// window's walk has no limits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/file_system.h"

namespace veridune {

struct WalkLimits {
  // Enter no folder on another volume (Linux: device) than the folder the walk started from.
  bool one_file_system = false;
  // Glob patterns (platform/name_pattern.h): entries whose bare name matches one are neither
  // examined nor entered.
  std::vector<NativeString> excluded_names;
};

// Whether an entry named name, found in a folder being walked, is passed over.
bool IsExcludedName(const WalkLimits& limits, const NativeString& name);

// Whether a folder may be entered by a walk whose starting folder is on root_volume.
bool StaysOnVolume(const WalkLimits& limits, std::uint64_t root_volume, const FolderId& folder);

}  // namespace veridune
