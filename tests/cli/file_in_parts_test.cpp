// A large file in parts: whatever order its parts end in, the last to end joins them into what
// one scan of the whole file finds; after a failed part, what one scan of the whole file says.
#include "cli/file_in_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "detect/signatures.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::uint64_t kPart = 3 * kBlock;

struct PartsCase {
  const char* label;
  std::vector<std::size_t> order;  // in which the parts are scanned
  std::optional<std::uint64_t> fail_reads_from;
  bool stopped = false;
};

TEST(FileInPartsTest, TheLastPartToEndGivesWhatAScanOfTheWholeFileGives) {
  // Headers on both sides of every part's edge, and one cut by it.
  testing::Bytes bytes = testing::Filler(4 * kPart + 1000);
  for (const std::uint64_t at :
       {std::uint64_t{100}, kPart - 30, kPart + 5, 2 * kPart - 2, 3 * kPart + 700}) {
    testing::PlaceHeader(bytes, static_cast<std::size_t>(at));
  }
  const PartsCase cases[] = {
      {"InOrder", {0, 1, 2, 3, 4}, std::nullopt},
      {"Backwards", {4, 3, 2, 1, 0}, std::nullopt},
      {"AFailedPart", {0, 2, 1, 3, 4}, 2 * kPart + 10},
      {"AFailedPartStopped", {0, 2, 1, 3, 4}, 2 * kPart + 10, true},
  };
  const Signatures signatures;
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::MemoryFileSystem memory;
    const NativeString path = VERIDUNE_NATIVE("disk.img");
    memory.files[path].bytes = bytes;
    memory.files[path].fail_reads_from = c.fail_reads_from;
    std::unique_ptr<ReadableFile> whole_file;
    ASSERT_TRUE(memory.OpenForReading(path, &whole_file).ok());
    BlockBuffer block(kBlock);
    const ScanResult whole = ScanFile(*whole_file, bytes.size(), signatures, block);

    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(memory.OpenForReading(path, &file).ok());
    cli::FileInParts parts(std::move(file), bytes.size(), kPart);
    ASSERT_EQ(parts.part_count(), c.order.size());
    std::size_t last = 0;
    for (std::size_t k = 0; k < c.order.size(); ++k) {
      const bool ended = parts.ScanOne(c.order[k], signatures, block, nullptr, false);
      EXPECT_EQ(ended, k + 1 == c.order.size());
      if (ended) last = k;
    }
    EXPECT_EQ(last, c.order.size() - 1);
    const ScanResult joined =
        parts.End(signatures, block, nullptr, c.stopped, {ErrorKind::kOther, "stopped"});
    if (c.stopped) {
      EXPECT_EQ(joined.end, ScanEnd::kReadFailed);
      EXPECT_EQ(joined.error.message, "stopped");
      continue;
    }
    EXPECT_EQ(joined.header_offsets, whole.header_offsets);
    EXPECT_EQ(joined.end, whole.end);
    EXPECT_EQ(joined.error.message, whole.error.message);
    EXPECT_EQ(joined.length, whole.length);
    if (!c.fail_reads_from) {
      EXPECT_EQ(joined.header_offsets.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace veridune
