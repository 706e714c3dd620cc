// Reading the CLI's JSON Lines back in tests.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veridune::testing {

// One record per line of out.
std::vector<nlohmann::json> JsonLines(const std::string& out);

// The records with the image facts taken out, once each bound record is seen to have them (one
// image for each offset) and no hash, as a run without --hash gives them. The facts have
// tests of their own.
std::vector<nlohmann::json> WithoutFacts(std::vector<nlohmann::json> records);

}  // namespace veridune::testing
