/*
 * Matches names against shell wildcards with fnmatch and no flags, so a wildcard also takes a
 * leading dot.
 */
#include "platform/name_pattern.h"

#include <fnmatch.h>

namespace veridune {

bool NameMatchesPattern(const NativeString& pattern, const NativeString& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace veridune
