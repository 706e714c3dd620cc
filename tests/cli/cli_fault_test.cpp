// The command-line companion's run, in this process, over files that change or fail while
// they are read: each is reported for what it is and the files after it are still scanned.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "detect/scanner.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

using nlohmann::json;

std::vector<json> RunJson(testing::MemoryFileSystem& memory, const std::vector<NativeString>& paths,
                          int* status) {
  cli::Options options;
  options.paths = paths;
  options.json = true;
  cli::Streams streams{std::tmpfile(), std::tmpfile(), false};
  *status = cli::Run(options, memory, streams);
  std::rewind(streams.out);
  std::vector<json> records;
  char line[4096];
  while (std::fgets(line, sizeof line, streams.out)) records.push_back(json::parse(line));
  std::fclose(streams.out);
  std::fclose(streams.err);
  return records;
}

// Two headers in the first block, one far beyond it.
testing::Bytes ThreeHeaders() {
  testing::Bytes bytes = testing::Filler(3 * kBlockSize);
  testing::PlaceHeader(bytes, 0);
  testing::PlaceHeader(bytes, 100);
  testing::PlaceHeader(bytes, 2 * kBlockSize + 7);
  return bytes;
}

const NativeString kFaulty = VERIDUNE_NATIVE("faulty.bin");
const NativeString kAfter = VERIDUNE_NATIVE("after.exe");

TEST(CliFaultTest, ReadThatFailsHalfWayKeepsTheHeadersFoundBeforeItAndTheRunGoesOn) {
  testing::MemoryFileSystem memory;
  memory.files[kFaulty].bytes = ThreeHeaders();
  memory.files[kFaulty].fail_reads_from = kBlockSize + kBlockSize / 2;
  memory.files[kAfter].bytes = testing::Concat(testing::Image(300), testing::Image(300));
  int status = -1;
  const std::vector<json> records = RunJson(memory, {kFaulty, kAfter}, &status);
  EXPECT_EQ(status, cli::kFound);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["type"], "bound");
  EXPECT_EQ(records[0]["offsets"], json({0, 100}));
  EXPECT_EQ(records[1], json({{"type", "error"}, {"path", "faulty.bin"},
                              {"message", "read failed: injected read failure"}}));
  EXPECT_EQ(records[2]["path"], "after.exe");
  EXPECT_EQ(records[2]["offsets"], json({0, 300}));
  EXPECT_EQ(records[3]["errors"], 1);
}

TEST(CliFaultTest, FileThatGrowsWhileScannedIsScannedToTheLengthTakenAtItsStart) {
  testing::MemoryFileSystem memory;
  const testing::Bytes bytes = ThreeHeaders();
  testing::MemoryFile& growing = memory.files[kFaulty];
  growing.bytes = bytes;
  growing.grow_after_reads = 1;
  growing.growth = testing::Concat(testing::Filler(5000, 7), testing::Image(4096));
  int status = -1;
  const std::vector<json> records = RunJson(memory, {kFaulty}, &status);
  EXPECT_EQ(status, cli::kFound);
  ASSERT_EQ(records.size(), 2u);
  json bound = records[0];
  // The facts and hashes are of the bytes scanned too.
  ASSERT_TRUE(bound["images"].is_array());
  EXPECT_EQ(bound["images"].size(), 3u);
  bound.erase("images");
  bound.erase("sha256");
  EXPECT_EQ(bound, json({{"type", "bound"}, {"path", "faulty.bin"}, {"size", bytes.size()},
                         {"offsets", {0, 100, std::uint64_t{2 * kBlockSize + 7}}}}));
  EXPECT_EQ(records[1]["errors"], 0);
  // It did grow under the scan, and the part added was never read.
  EXPECT_GT(growing.bytes.size(), bytes.size());
  for (const testing::ReadRecord& read : memory.reads) {
    EXPECT_LE(read.offset + read.size, bytes.size());
  }
}

}  // namespace
}  // namespace veridune
