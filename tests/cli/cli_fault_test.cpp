// The command-line companion's run, in this process, over files that change or fail while
// they are read: each is reported for what it is and the files after it are still scanned.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run.h"
#include "detect/scanner.h"
#include "tests/support/cli_in_process.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

using nlohmann::json;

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

struct FaultCase {
  const char* what;
  std::function<void(testing::MemoryFileSystem&)> make;
  std::vector<NativeString> paths;
  // The JSON Lines, those of files whose facts could be read without them (they are checked
  // to be there).
  std::string records;
  std::function<void(const testing::MemoryFileSystem&)> check;  // anything more
};

const FaultCase kFaults[] = {
    {"a read that fails half-way keeps the headers found before it and the run goes on",
     [](testing::MemoryFileSystem& memory) {
       memory.files[kFaulty].bytes = ThreeHeaders();
       memory.files[kFaulty].fail_reads_from = kBlockSize + kBlockSize / 2;
       memory.files[kAfter].bytes = testing::Concat(testing::Image(300), testing::Image(300));
     },
     {kFaulty, kAfter},
     R"({"type":"bound","path":"faulty.bin","size":1966080,"offsets":[0,100],"images":null}
{"type":"error","path":"faulty.bin","message":"read failed: injected read failure"}
{"type":"bound","path":"after.exe","size":600,"offsets":[0,300]}
{"type":"summary","examined":2,"listed":2,"errors":1}
)",
     nullptr},
    {"a file that shrinks while scanned gives its record, then an error",
     [](testing::MemoryFileSystem& memory) {
       testing::Bytes bytes = testing::Filler(3 * kBlockSize);
       testing::PlaceHeader(bytes, 0);
       testing::PlaceHeader(bytes, 100);
       memory.files[VERIDUNE_NATIVE("shrinks.bin")].bytes = bytes;
       memory.files[VERIDUNE_NATIVE("shrinks.bin")].shrink_after_reads = 1;
     },
     {VERIDUNE_NATIVE("shrinks.bin"), VERIDUNE_NATIVE("vanished.exe")},
     R"({"type":"bound","path":"shrinks.bin","size":1966080,"offsets":[0,100],"images":null}
{"type":"error","path":"shrinks.bin","message":"read failed: the file became shorter while it was read"}
{"type":"error","path":"vanished.exe","message":"no such file"}
{"type":"summary","examined":2,"listed":1,"errors":2}
)",
     nullptr},
    {"a file that grows while scanned is scanned to the length taken at its start",
     [](testing::MemoryFileSystem& memory) {
       testing::MemoryFile& growing = memory.files[kFaulty];
       growing.bytes = ThreeHeaders();
       growing.grow_after_reads = 1;
       growing.growth = testing::Concat(testing::Filler(5000, 7), testing::Image(4096));
     },
     {kFaulty},
     R"({"type":"bound","path":"faulty.bin","size":1966080,"offsets":[0,100,1310727]}
{"type":"summary","examined":1,"listed":1,"errors":0}
)",
     // It did grow under the scan, and the part added was never read.
     [](const testing::MemoryFileSystem& memory) {
       const std::size_t length = ThreeHeaders().size();
       EXPECT_GT(memory.files.at(kFaulty).bytes.size(), length);
       for (const testing::ReadRecord& read : memory.reads) {
         EXPECT_LE(read.offset + read.size, length);
       }
     }},
};

TEST(CliFaultTest, FilesThatFailOrChangeWhileReadAreReportedForWhatTheyAreAndTheRunGoesOn) {
  for (const FaultCase& fault : kFaults) {
    SCOPED_TRACE(fault.what);
    testing::MemoryFileSystem memory;
    fault.make(memory);
    cli::Options options;
    options.paths = fault.paths;
    options.json = true;
    const testing::InProcessRun run = testing::RunCliInProcess(options, memory);
    EXPECT_EQ(run.status, cli::kFound);
    EXPECT_EQ(run.err, "");
    // The facts of a file read to its end are of the bytes scanned; they have tests of their
    // own.
    std::vector<json> records = testing::JsonLines(run.out);
    for (json& record : records) {
      if (record.contains("images") && record["images"].is_array()) {
        record = testing::WithoutFacts({record})[0];
      }
    }
    EXPECT_EQ(records, testing::JsonLines(fault.records)) << run.out;
    if (fault.check) fault.check(memory);
  }
}

}  // namespace
}  // namespace veridune
