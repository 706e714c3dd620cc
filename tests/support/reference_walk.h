// The walk order worked out with the standard library's own folder iteration: a folder's files
// in listing order, then each folder below it, completely, in listing order. The reference the
// folder walk must agree with.
#pragma once

#include <filesystem>
#include <vector>

namespace veridune::testing {

std::vector<std::filesystem::path> ReferenceWalkOrder(const std::filesystem::path& folder);

}  // namespace veridune::testing
