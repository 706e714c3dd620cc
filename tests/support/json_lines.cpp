/*
 * Parses the output line by line, and strips the image facts from bound records after checking
 * them, so that tests can compare the rest.
 */
#include "tests/support/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veridune::testing {

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  // A final newline adds no record; a blank line makes parse throw.
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

std::vector<nlohmann::json> WithoutFacts(std::vector<nlohmann::json> records) {
  // The checks are EXPECTs: a mismatch is reported and the stripping goes on.
  for (nlohmann::json& record : records) {
    if (record["type"] != "bound") continue;
    EXPECT_FALSE(record.contains("sha256")) << "hashed unasked: " << record;
    EXPECT_EQ(record["images"].size(), record["offsets"].size()) << record;
    for (const nlohmann::json& image : record["images"]) {
      EXPECT_FALSE(image.contains("sha256")) << "hashed unasked: " << image;
    }
    record.erase("images");
  }
  return records;
}

}  // namespace veridune::testing
