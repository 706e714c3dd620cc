/*
 * Decides what a walk passes over: a name goes at the first pattern it matches, and a folder is
 * judged by its volume number alone.
 */
#include "search/walk_limits.h"

#include "platform/name_pattern.h"

namespace veridune {

bool IsExcludedName(const WalkLimits& limits, const NativeString& name) {
  for (const NativeString& pattern : limits.excluded_names) {
    if (NameMatchesPattern(pattern, name)) return true;
  }
  return false;
}

bool StaysOnVolume(const WalkLimits& limits, std::uint64_t root_volume, const FolderId& folder) {
  return !limits.one_file_system || folder.volume == root_volume;
}

}  // namespace veridune
