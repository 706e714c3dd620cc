// The hashes taken beside a scan: the same digests as the bytes' own, from one read of them.
#include "cli/hash_beside_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/image_facts.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

namespace veridune {
namespace {

using testing::Bytes;

// Each test stores its bytes under this key and opens the same key, so the two uses must stay
// equal.
const NativeString kPath = VERIDUNE_NATIVE("file.bin");

// The range is half-open: `end` is the first byte left out. Neither bound is checked, so `begin`
// must not pass `end`, nor `end` the size of `bytes`.
Sha256Digest DigestOf(const Bytes& bytes, std::uint64_t begin, std::uint64_t end) {
  Sha256 hash;
  hash.Update(bytes.data() + begin, static_cast<std::size_t>(end - begin));
  return hash.Finish();
}

// `size` is the length of the bytes built and `raw_size` what the one section claims. They are
// independent: a smaller claim leaves an overlay, a larger one an image cut off by the end.
Bytes Pe(std::size_t size, std::uint32_t raw_size) {
  testing::CraftedPe pe;
  pe.sections = {{0x400, raw_size}};
  return testing::BuildPe(pe, size);
}

// One input for the digest test; `what` names it in a failure's trace.
struct Layout {
  const char* what;
  Bytes bytes;
  bool listed_before_the_end;  // by a block before its last: hashed beside the scan
};

std::vector<Layout> Layouts() {
  std::vector<Layout> layouts;
  layouts.push_back({"an image at the start, one appended with an overlay",
                     testing::Concat(Pe(30000, 0x6000), Pe(150000, 0x8000)), true});
  // The joined file is 200000 bytes with its first image at 90000, so even blocks of 65536 pass
  // one without a header before it is listed.
  Bytes late = testing::Concat(testing::Filler(90000, 3), Pe(40000, 0x5000));
  testing::PlaceHeader(late, 100000, 128, testing::kNe);  // inside the image, of no size
  late = testing::Concat(late, testing::Filler(70000, 4));
  layouts.push_back({"found listed late, an image of no size inside another", late, true});
  Bytes dense = testing::Filler(200000, 5);
  // The offset runs from 64 to 2964, so a signature may lie past the next header: from 2900 it
  // lies at 5864, beyond the header at 5800. The last header, at 197200, has its signature at
  // 199464, still inside the file.
  for (std::size_t m = 0; m < dense.size(); m += 2900) {
    testing::PlaceHeader(dense, m, 64 + static_cast<std::uint32_t>(m % 3000));
  }
  layouts.push_back({"a header every 2900 bytes, of no size", dense, true});
  // The section claims 0x20000 bytes, more than the 60000 there are, so the image's digest has to
  // stop at the end of the file.
  Bytes cut = testing::Concat(testing::Filler(150000, 6), Pe(60000, 0x20000));
  layouts.push_back({"one image appended, cut off by the end", cut, true});
  // These 500 bytes fit in one block at each size tested, so the first block is also the last.
  layouts.push_back({"listed only by its last block",
                     testing::Concat(testing::Filler(200, 7), testing::Image(300)), false});
  return layouts;
}

TEST(HashBesideScanTest, GivesTheDigestsOfTheFileAndOfEachImageAtAnyBlockSize) {
  for (const std::size_t block_size : {std::size_t{4096}, std::size_t{10306}, std::size_t{65536}}) {
    // One hasher for every file, as a worker keeps one.
    cli::HashBesideScan hashing(block_size, 3);
    BlockBuffer block(block_size);
    for (const Layout& layout : Layouts()) {
      SCOPED_TRACE(std::string(layout.what) + ", blocks of " + std::to_string(block_size));
      testing::MemoryFileSystem memory;
      memory.files[kPath].bytes = layout.bytes;
      std::unique_ptr<ReadableFile> file;
      ASSERT_TRUE(memory.OpenForReading(kPath, &file).ok());
      const std::uint64_t length = layout.bytes.size();
      // Comes before the scan, which then hands its blocks to the hasher as its observer.
      hashing.BeginFile(*file, length);
      const ScanResult scan = ScanFile(*file, length, Signatures(), block, nullptr, &hashing);
      ASSERT_EQ(scan.end, ScanEnd::kComplete);
      // Holds for each layout, so digests missing below come from when the file was listed, not
      // from whether it was.
      ASSERT_TRUE(IsBound(scan.header_offsets));
      SystemError error;
      const std::optional<FileHashes> hashes = hashing.EndFile(&error);
      // Checked before the digests are looked for: having none to give is no error.
      EXPECT_TRUE(error.ok()) << error.message;
      ASSERT_EQ(hashes.has_value(), layout.listed_before_the_end);
      if (!hashes) continue;
      // The facts are read first because `TakeHashes` works on the images already filled in;
      // afterwards `image_sha256[k]` belongs to `images[k]`.
      FileImages images;
      ASSERT_TRUE(ReadImageFacts(*file, length, scan.header_offsets, &images.images).ok());
      ASSERT_TRUE(TakeHashes(*hashes, &images).ok());
      EXPECT_EQ(images.sha256, DigestOf(layout.bytes, 0, length));
      for (std::size_t k = 0; k < images.images.size(); ++k) {
        const ImageFacts& image = images.images[k];
        EXPECT_EQ(images.image_sha256[k], DigestOf(layout.bytes, image.offset, image.end))
            << "the image at " << image.offset;
      }
    }
  }
}

// Listed by its first block, the rest of the file is hashed from the blocks the scan reads:
// beside those, only the first block again and the facts read at each header.
TEST(HashBesideScanTest, ReadsTheFileOnceBesideTheBytesBeforeItWasKnownListed) {
  constexpr std::size_t kBlock = 65536;
  // The headers stand at 0 and 3000, both in the first block, with some 40 blocks still to come.
  const Bytes bytes = testing::Concat(Pe(3000, 0x400), Pe(40 * kBlock, 0x800));
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = bytes;
  std::unique_ptr<ReadableFile> file;
  ASSERT_TRUE(memory.OpenForReading(kPath, &file).ok());
  cli::HashBesideScan hashing(kBlock);
  BlockBuffer block(kBlock);
  hashing.BeginFile(*file, bytes.size());
  ASSERT_EQ(ScanFile(*file, bytes.size(), Signatures(), block, nullptr, &hashing).end,
            ScanEnd::kComplete);
  SystemError error;
  const std::optional<FileHashes> hashes = hashing.EndFile(&error);
  ASSERT_TRUE(hashes.has_value());
  EXPECT_EQ(hashes->whole, DigestOf(bytes, 0, bytes.size()));
  // Summed after `EndFile`, so that whatever it reads counts too.
  std::uint64_t read = 0;
  for (const testing::ReadRecord& record : memory.reads) read += record.size;
  // The allowance is the file once, its first block again, and a facts window plus 4 bytes for
  // each of the two headers. A second pass over the file has no room in it.
  EXPECT_LE(read, bytes.size() + kBlock + 2 * (kFactsWindow + 4));
}

// A scan that fails leaves nothing behind: the next file is hashed as if it were the first.
TEST(HashBesideScanTest, FailedScanIsAbandonedAndTheNextFileHashedWhole) {
  cli::HashBesideScan hashing(4096, 3);
  BlockBuffer block(4096);
  const Bytes bytes = testing::Concat(Pe(5000, 0x400), Pe(60000, 0x800));
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = bytes;
  // Both headers, at 0 and 5000, lie before this point, so the scan breaks off after it has met
  // them.
  memory.files[kPath].fail_reads_from = 30000;
  // The failing pass must come first, since the second checks that the same hasher kept nothing
  // from it.
  for (const bool fails : {true, false}) {
    if (!fails) memory.files[kPath].fail_reads_from.reset();
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(memory.OpenForReading(kPath, &file).ok());
    hashing.BeginFile(*file, bytes.size());
    const ScanResult scan = ScanFile(*file, bytes.size(), Signatures(), block, nullptr, &hashing);
    if (fails) {
      ASSERT_EQ(scan.end, ScanEnd::kReadFailed);
      // Takes the place of `EndFile` after a failed scan, ahead of the next `BeginFile`.
      hashing.AbandonFile();
      continue;
    }
    SystemError error;
    const std::optional<FileHashes> hashes = hashing.EndFile(&error);
    ASSERT_TRUE(hashes.has_value()) << error.message;
    // Bytes left over from the failed pass would change this digest.
    EXPECT_EQ(hashes->whole, DigestOf(bytes, 0, bytes.size()));
  }
}

}  // namespace
}  // namespace veridune
