// One large file scanned in parts on several threads at once: what the user sees is what one
// thread shows, byte for byte, whatever lies across the parts' edges, and whatever fails.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli/run.h"
#include "detect/scanner.h"
#include "tests/support/cli_in_process.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/reference_scanner.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using testing::Bytes;
using testing::PlaceHeader;

constexpr std::uint64_t kPart = 4096;

// Counts the duplicates of open files made: one for each part but the first.
class CountsDuplicates : public testing::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::atomic<int> duplicates = 0;

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> real;
    const SystemError error = FileSystemWrapper::OpenForReading(path, &real);
    if (error.ok()) *file = std::make_unique<Counted>(std::move(real), duplicates);
    return error;
  }

 private:
  class Counted : public testing::ReadableFileWrapper {
   public:
    Counted(std::unique_ptr<ReadableFile> real, std::atomic<int>& duplicates)
        : ReadableFileWrapper(std::move(real)), duplicates_(duplicates) {}
    SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override {
      ++duplicates_;
      return ReadableFileWrapper::Duplicate(copy);
    }

   private:
    std::atomic<int>& duplicates_;
  };
};

testing::InProcessRun RunParts(FileSystem& file_system, const NativeString& path, int jobs,
                               std::vector<std::string> flags = {}) {
  cli::Options options;
  options.paths = {path};
  options.jobs = jobs;
  options.split_from = kPart;
  options.part_size = kPart;
  for (const std::string& flag : flags) {
    if (flag == "--json") options.json = true;
    if (flag == "--hash") options.hash = true;
  }
  return testing::RunCliInProcess(options, file_system);
}

struct EdgeCase {
  const char* what;
  std::function<Bytes()> make;
};

Bytes Filled(std::uint64_t size) { return testing::Filler(static_cast<std::size_t>(size), 7); }

const EdgeCase kEdges[] = {
    {"M the last byte of a part, Z the first of the next",
     [] {
       Bytes bytes = Filled(3 * kPart);
       PlaceHeader(bytes, kPart - 1);
       PlaceHeader(bytes, 2 * kPart - 1, 200);
       return bytes;
     }},
    {"the header offset across an edge",
     [] {
       Bytes bytes = Filled(3 * kPart);
       for (std::uint64_t m : {kPart - 61, kPart - 62, kPart - 63, 2 * kPart - 60}) {
         PlaceHeader(bytes, m);
       }
       return bytes;
     }},
    {"PE\\0\\0 across an edge",
     [] {
       Bytes bytes = Filled(3 * kPart);
       PlaceHeader(bytes, kPart - 300, 298);  // the signature from kPart - 2 on
       PlaceHeader(bytes, 2 * kPart - 400, 397);
       return bytes;
     }},
    {"an offset pointing into a later part",
     [] {
       Bytes bytes = Filled(6 * kPart);
       PlaceHeader(bytes, 10, 10000);
       PlaceHeader(bytes, kPart - 1, 10239);  // the largest offset, from the last byte
       PlaceHeader(bytes, 2 * kPart + 5, 3 * kPart);
       return bytes;
     }},
    {"a candidate cut off by the end, at an edge",
     [] {
       Bytes bytes = Filled(2 * kPart + 30);
       PlaceHeader(bytes, 5000);
       PlaceHeader(bytes, 2 * kPart - 1, 100);      // its offset field lies past the end
       PlaceHeader(bytes, kPart - 40, kPart + 60);  // its signature lies past the end
       return bytes;
     }},
    {"two parts of one size",
     [] {
       Bytes bytes = Filled(2 * kPart);
       PlaceHeader(bytes, 0);
       PlaceHeader(bytes, kPart);
       return bytes;
     }},
    {"a file one byte longer than a part",
     [] {
       Bytes bytes = Filled(kPart + 1);
       PlaceHeader(bytes, 0);
       PlaceHeader(bytes, 3000, 1000);
       bytes[kPart] = 'M';
       return bytes;
     }},
    {"pairs overlapping an edge, every one examined",
     [] {
       Bytes bytes = Filled(3 * kPart);
       // M Z M Z from kPart - 2: the pairs at kPart - 2 and kPart, both headers.
       PlaceHeader(bytes, kPart - 2, 300);
       PlaceHeader(bytes, kPart, 200);
       return bytes;
     }},
    {"headers everywhere, of every offset",
     [] {
       Bytes bytes = Filled(7 * kPart + 123);
       std::mt19937 random(20261214);
       for (std::uint64_t m = 3; m + 1 < bytes.size(); m += 200 + random() % 900) {
         PlaceHeader(bytes, static_cast<std::size_t>(m),
                     static_cast<std::uint32_t>(61 + random() % 10300));
       }
       return bytes;
     }},
};

std::vector<std::uint64_t> OffsetsOf(const std::string& json_lines) {
  for (const nlohmann::json& record : testing::JsonLines(json_lines)) {
    if (record["type"] == "bound") return record["offsets"].get<std::vector<std::uint64_t>>();
  }
  return {};
}

TEST(LargeFileTest, HeadersAcrossThePartsEdgesAreFoundAsByOneThread) {
  for (const EdgeCase& edge : kEdges) {
    SCOPED_TRACE(edge.what);
    testing::TempFolder folder;
    const Bytes bytes = edge.make();
    const NativeString path = folder.Write("disk.img", bytes);
    const std::vector<std::uint64_t> expected =
        testing::ReferenceHeaderOffsets(bytes, Signatures());
    ASSERT_TRUE(IsBound(expected)) << "a case the report shows";
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--json"}, std::vector<std::string>{}}) {
      const testing::InProcessRun whole = RunParts(RealFileSystem(), path, 1, flags);
      EXPECT_EQ(whole.status, cli::kFound) << whole.err;
      if (!flags.empty()) {
        EXPECT_EQ(OffsetsOf(whole.out), expected);
      }
      for (const int jobs : {2, 3}) {
        SCOPED_TRACE("-j " + std::to_string(jobs) + (flags.empty() ? ", text" : ", json"));
        CountsDuplicates file_system(RealFileSystem());
        const testing::InProcessRun parts = RunParts(file_system, path, jobs, flags);
        EXPECT_EQ(parts.out, whole.out);
        EXPECT_EQ(parts.err, whole.err);
        EXPECT_EQ(parts.status, whole.status);
        // Scanned in parts indeed: every part after the first read through a file of its own.
        EXPECT_EQ(file_system.duplicates, static_cast<int>((bytes.size() - 1) / kPart));
      }
    }
  }
}

// A read that fails in a part: the offsets found before it and its error, as one thread has
// them, whichever part fails and whichever parts were done first.
TEST(LargeFileTest, AReadFailureInAnyPartIsReportedAsByOneThread) {
  Bytes bytes = Filled(6 * kPart + 100);
  for (std::uint64_t m = 0; m < bytes.size(); m += 1500) PlaceHeader(bytes, m, 64 + m % 5000);
  const NativeString path = VERIDUNE_NATIVE("disk.img");
  for (const std::uint64_t fail_from :
       {std::uint64_t{10}, kPart - 1, kPart, 3 * kPart + 17, 6 * kPart + 99}) {
    SCOPED_TRACE("reads fail from " + std::to_string(fail_from));
    testing::MemoryFileSystem memory;
    memory.files[path].bytes = bytes;
    memory.files[path].fail_reads_from = fail_from;
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{"--json"}, std::vector<std::string>{"--json", "--hash"}}) {
      const testing::InProcessRun whole = RunParts(memory, path, 1, flags);
      EXPECT_NE(whole.out.find("read failed: injected read failure"), std::string::npos)
          << whole.out;
      // A listed file whose scan failed has no hashes: null when asked for, else none.
      EXPECT_EQ(whole.out.find("\"sha256\":\""), std::string::npos) << whole.out;
      if (flags.size() == 2 && whole.out.find("\"bound\"") != std::string::npos) {
        EXPECT_NE(whole.out.find("\"sha256\":null"), std::string::npos) << whole.out;
      }
      for (const int jobs : {2, 4}) {
        const testing::InProcessRun parts = RunParts(memory, path, jobs, flags);
        EXPECT_EQ(parts.out, whole.out) << "-j " << jobs;
        EXPECT_EQ(parts.err, whole.err) << "-j " << jobs;
        EXPECT_EQ(parts.status, whole.status) << "-j " << jobs;
      }
    }
  }
}

// With --hash a file is hashed in one stream beside its scan: it is not split, and says the
// same at any -j.
TEST(LargeFileTest, HashedFileGivesTheSameRecordAtAnyJobs) {
  testing::TempFolder folder;
  Bytes bytes = Filled(5 * kPart);
  PlaceHeader(bytes, 0);
  PlaceHeader(bytes, 3 * kPart - 1);
  const NativeString path = folder.Write("disk.img", bytes);
  const testing::InProcessRun whole = RunParts(RealFileSystem(), path, 1, {"--json", "--hash"});
  ASSERT_EQ(whole.status, cli::kFound) << whole.err;
  CountsDuplicates file_system(RealFileSystem());
  const testing::InProcessRun two = RunParts(file_system, path, 2, {"--json", "--hash"});
  EXPECT_EQ(two.out, whole.out);
  EXPECT_EQ(file_system.duplicates, 0);
}

}  // namespace
}  // namespace veridune
