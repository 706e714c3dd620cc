// A large file in parts: whatever order its parts end in, the last to end joins them into what
// one scan of the whole file finds (with the finders of encoded images, their candidates too);
// after a failed part, what one scan of the whole file says.
#include "cli/file_in_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/encoded_images.h"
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

TEST(FileInPartsTest, WithTheFindersThePartsGiveTheCandidatesOfOneScanOrItsFailure) {
  // A XOR-encoded header on each side of an edge, one cut by it, and a line of base64 longer
  // than a part's lead-in across two edges: joined where they can be, the text found again
  // over the whole file where not.
  const Signatures signatures;
  const std::uint64_t part = 4 * decode::kLeastLeadIn;
  testing::Bytes bytes = testing::Filler(static_cast<std::size_t>(6 * part), 4);
  for (const std::uint64_t at : {part - 300, part - 20, 2 * part + 100}) {
    testing::Bytes header(0x100, 0);
    testing::PlaceHeader(header, 0);
    for (std::uint8_t& b : header) b ^= 0x5C;
    std::copy(header.begin(), header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // One line of base64 from just after 3 parts in, its "MZ" in the sixth part: that part's
  // lead-in begins in the middle of the line, at another place in a group than the line's.
  testing::Bytes with_text = bytes;
  const std::uint64_t line = 3 * part + 1;
  const std::uint64_t mz = line + (5 * part + 1000 - line) / 4 * 4;
  with_text[line - 1] = '"';  // no text before it
  std::fill(with_text.begin() + static_cast<std::ptrdiff_t>(line),
            with_text.begin() + static_cast<std::ptrdiff_t>(6 * part - 10), 'A');
  const std::string group = "TVqQ";
  std::copy(group.begin(), group.end(), with_text.begin() + static_cast<std::ptrdiff_t>(mz));
  struct Case {
    const char* label;
    const testing::Bytes* bytes;
    std::optional<std::uint64_t> fail_reads_from;
  };
  const Case cases[] = {{"Joined", &bytes, std::nullopt},
                        {"TextAcrossTheEdges", &with_text, std::nullopt},
                        {"AFailedPart", &bytes, 3 * part + 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::MemoryFileSystem memory;
    const NativeString path = VERIDUNE_NATIVE("big.bin");
    memory.files[path].bytes = *c.bytes;
    memory.files[path].fail_reads_from = c.fail_reads_from;
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(memory.OpenForReading(path, &file).ok());
    BlockBuffer block(kBlock);
    decode::EncodedFinders finders(signatures, nullptr);
    const ScanResult whole =
        ScanFile(*file, c.bytes->size(), signatures, block, nullptr, finders.observer());
    std::vector<decode::EncodedCandidate> expected;
    if (whole.end == ScanEnd::kComplete) finders.Finish(c.bytes->size(), &expected);

    cli::FileInParts parts(std::move(file), c.bytes->size(), part, true);
    for (std::size_t k = parts.part_count(); k-- > 0;) {
      parts.ScanOne(k, signatures, block, nullptr, false);
    }
    std::vector<decode::EncodedCandidate> joined;
    const ScanResult result =
        parts.End(signatures, block, nullptr, false, {ErrorKind::kOther, "stopped"}, &joined);
    EXPECT_EQ(result.end, whole.end);
    EXPECT_EQ(result.error.message, whole.error.message);
    ASSERT_EQ(joined.size(), expected.size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
      EXPECT_EQ(joined[i].offset, expected[i].offset);
      EXPECT_EQ(joined[i].encoding.method, expected[i].encoding.method);
      EXPECT_EQ(joined[i].encoding.key, expected[i].encoding.key);
    }
    if (!c.fail_reads_from) {
      EXPECT_EQ(joined.size(), c.bytes == &bytes ? 3u : 4u);
    }
  }
}

}  // namespace
}  // namespace veridune
