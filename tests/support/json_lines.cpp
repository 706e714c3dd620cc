#include "tests/support/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veridune::testing {

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

std::vector<nlohmann::json> WithoutFacts(std::vector<nlohmann::json> records) {
  for (nlohmann::json& record : records) {
    if (record["type"] != "bound") continue;
    EXPECT_EQ(record["sha256"].get<std::string>().size(), 64u) << record;
    EXPECT_EQ(record["images"].size(), record["offsets"].size()) << record;
    record.erase("sha256");
    record.erase("images");
  }
  return records;
}

}  // namespace veridune::testing
