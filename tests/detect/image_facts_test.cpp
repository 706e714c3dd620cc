// The image facts reader on crafted headers: every case gives its facts or nulls, reads
// nothing outside the file and no more than its window per header.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "detect/file_images.h"
#include "detect/image_facts.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

// The table's cases name only the facts that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veridune {
namespace {

using testing::Bytes;
using testing::CraftedPe;
using testing::CraftedSection;

// Builds small executables in memory, runs the image reader over them, and compares what comes
// back with values worked out by hand. In the first group of tests Facts stores the bytes under
// this one path, reads them through a file that records each read, and bounds those reads before
// returning the facts. The second group goes through ReadImages or an open file, and checks hashes
// and errors against DigestOf and faults set on the stored file. Those faults stay set until
// reset, so the order of steps inside such a test matters.
const NativeString kPath = VERIDUNE_NATIVE("examined.bin");

// Reads the facts of bytes at offsets, checking every read against the bounds.
std::vector<ImageFacts> Facts(const Bytes& bytes, const std::vector<std::uint64_t>& offsets) {
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = bytes;
  std::unique_ptr<ReadableFile> file;
  // EXPECT rather than ASSERT, here and below: a GoogleTest ASSERT returns without a value, so it
  // does not compile in a function that returns one.
  EXPECT_TRUE(memory.OpenForReading(kPath, &file).ok());
  std::vector<ImageFacts> facts;
  EXPECT_TRUE(ReadImageFacts(*file, bytes.size(), offsets, &facts).ok());
  std::uint64_t total = 0;
  for (const testing::ReadRecord& read : memory.reads) {
    EXPECT_LE(read.offset + read.size, bytes.size()) << "a read past the end of the file";
    total += read.size;
  }
  // Each header may cost one window, plus four bytes for a small read apart from it, such as the
  // length of a string table.
  EXPECT_LE(total, offsets.size() * (kFactsWindow + 4)) << "more read than the window allows";
  // This bound bites when headers lie close together: their windows overlap, and the shared bytes
  // may be read only once. The bound above would let every header read them again.
  EXPECT_LE(total, bytes.size() + 4 * offsets.size()) << "bytes read more than once";
  return facts;
}

// size is the length of the file, whatever the headers claim. A smaller one cuts the image short,
// a larger one leaves an overlay.
Bytes Pe(const CraftedPe& crafted, std::size_t size) { return testing::BuildPe(crafted, size); }

// Each section is its file offset, then its size: 0x400 + 0x800 = 0xC00, where the second begins,
// and 0xC00 + 0x400 = 0x1000. That end is the image size most cases expect, so changing a number
// here shifts them all.
CraftedPe TwoSections() {
  CraftedPe crafted;
  crafted.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  return crafted;
}

// The defaults describe an untouched CraftedPe, except that size and overlay start as null, so a
// case whose size can be known must state both. Designated initializers have to follow the order
// of these fields; moving one breaks the table.
struct Expected {
  ImageFormat format = ImageFormat::kPe32Plus;
  std::optional<std::uint64_t> size;
  bool truncated = false;
  // Null means the end of the image is unknown, while 0 means it is known and nothing follows it.
  std::optional<std::uint64_t> overlay;
  std::optional<ImageKind> kind = ImageKind::kExe;
  std::optional<std::uint16_t> subsystem = 2;
  // False means the directory entry could be looked up and shows nothing; null means the header
  // gives no way to tell. The same holds for dotnet.
  std::optional<bool> is_signed = false;
  std::optional<bool> dotnet = false;
  // Lowercase hex of the four signature bytes, expected only with kOther. It stays empty for the
  // formats the reader knows.
  std::string signature;
};

// file is a function, so each file is built inside the loop under its own trace and freed before
// the next one.
struct Case {
  const char* name;
  std::function<Bytes()> file;
  Expected expected;
};

TEST(ImageFactsTest, CraftedHeadersGiveTheirFactsOrNulls) {
  const Case kCases[] = {
      {"two sections, nothing after",
       [] { return Pe(TwoSections(), 0x1000); },
       {.size = 0x1000, .overlay = 0}},
      {"overlay after the sections",
       [] { return Pe(TwoSections(), 0x1234); },
       {.size = 0x1000, .overlay = 0x234}},
      {"file cut inside the sections",
       [] { return Pe(TwoSections(), 0xE00); },
       {.size = 0x1000, .truncated = true, .overlay = 0}},
      {"no sections: the headers alone",
       [] {
         // With no section to extend it, the image ends with its headers at 0x400, which leaves
         // 0x500 - 0x400 = 0x100 of overlay.
         CraftedPe crafted;
         return Pe(crafted, 0x500);
       },
       {.size = 0x400, .overlay = 0x100}},
      {"65,535 sections in a file that holds them: more than the window, no size",
       [] {
         CraftedPe crafted;
         // The table takes 65,535 * 40 = 2,621,400 bytes from offset 392, so it ends at 0x280160,
         // inside the 0x290000 bytes of file. Nothing is missing, hence truncated stays false
         // though no size is given.
         crafted.section_count = 65535;
         return Pe(crafted, 0x290000);
       },
       {.size = std::nullopt}},
      {"65,535 sections in a small file: the table runs past the end",
       [] {
         CraftedPe crafted;
         crafted.section_count = 65535;
         return Pe(crafted, 0x2000);
       },
       {.size = std::nullopt, .truncated = true}},
      {"section table past the end of the file",
       [] {
         CraftedPe crafted = TwoSections();
         // Signature and COFF header take 24 bytes, the optional header 240 and one section entry
         // 40, so the file ends after the first of two entries. A size taken from that one alone
         // would be wrong, so null is expected.
         return Pe(crafted, 0x80 + 24 + 240 + 40);
       },
       {.size = std::nullopt, .truncated = true}},
      {"SizeOfOptionalHeader too small for the subsystem and the directories",
       [] {
         CraftedPe crafted = TwoSections();
         // 64 bytes just cover SizeOfHeaders, at 60 to 63, so the size is still known. The
         // subsystem at 68 and the directories behind it are not covered and must be null, even
         // though the file has bytes there.
         crafted.optional_size = 64;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000,
        .overlay = 0,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt}},
      {"SizeOfOptionalHeader of 2: the magic alone",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.optional_size = 2;
         return Pe(crafted, 0x1000);
       },
       {.size = std::nullopt,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt}},
      {"SizeOfOptionalHeader too large: the sections would lie past the end",
       [] {
         CraftedPe crafted = TwoSections();
         // The section table would start at 0x80 + 24 + 0xFFFF = 0x10097, far past 0x1000. The
         // subsystem and directories lie within the file and keep their values.
         crafted.optional_size = 0xFFFF;
         return Pe(crafted, 0x1000);
       },
       {.size = std::nullopt, .truncated = true}},
      {"PointerToRawData + SizeOfRawData past 32 bits",
       [] {
         CraftedPe crafted;
         // The sum is 0x100001000. In 32 bits it would wrap to 0x1000, exactly the file's length,
         // and the image would look complete.
         crafted.sections = {{0xFFFFF000u, 0x2000}};
         return Pe(crafted, 0x1000);
       },
       {.size = 0x100001000ull, .truncated = true, .overlay = 0}},
      {"certificate table after the sections: part of the image",
       [] {
         CraftedPe crafted = TwoSections();
         // The table runs from 0x1000 to 0x1300, so the image grows by it and only the last 0x100
         // bytes count as overlay.
         crafted.certificate_offset = 0x1000;
         crafted.certificate_size = 0x300;
         return Pe(crafted, 0x1400);
       },
       {.size = 0x1300, .overlay = 0x100, .is_signed = true}},
      {"certificate table pointing into the headers: nothing",
       [] {
         CraftedPe crafted = TwoSections();
         // An offset of 0x10 cannot be a table behind the image, so it neither changes the size
         // nor makes the image signed.
         crafted.certificate_offset = 0x10;
         crafted.certificate_size = 0x300;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0}},
      {"certificate table past the end of the file",
       [] {
         CraftedPe crafted = TwoSections();
         // 0x7FFFF000 + 0xFFFFFFFF = 0x17FFFEFFF, again more than 32 bits hold. The image counts
         // as signed because the entry claims a table, although none of it is in the file.
         crafted.certificate_offset = 0x7FFFF000;
         crafted.certificate_size = 0xFFFFFFFF;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x17FFFEFFFull, .truncated = true, .overlay = 0, .is_signed = true}},
      {"COFF symbol table and its string table: part of the image",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         crafted.symbol_count = 10;
         Bytes bytes = Pe(crafted, 0x1200);
         // Ten symbols of 18 bytes put the string table at 0x1000 + 180. Its length field counts
         // its own four bytes, so 0x20 is added once, without another 4.
         testing::PutLe(bytes, 0x1000 + 180, 0x20, 4);
         return bytes;
       },
       {.size = 0x1000 + 180 + 0x20, .overlay = 0x1200 - (0x1000 + 180 + 0x20)}},
      {"symbol table whose string table length lies past the end",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         // The length field would lie beyond the file and cannot be read, so the expected size
         // counts just its four bytes after the symbols.
         crafted.symbol_count = 0x1000000;
         return Pe(crafted, 0x1200);
       },
       {.size = 0x1000 + 18ull * 0x1000000 + 4, .truncated = true, .overlay = 0}},
      {"PE32 console DLL",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.pe32_plus = false;
         crafted.machine = 0x14C;
         crafted.characteristics = 0x2102;
         crafted.subsystem = 3;
         return Pe(crafted, 0x1000);
       },
       {.format = ImageFormat::kPe32,
        .size = 0x1000,
        .overlay = 0,
        .kind = ImageKind::kDll,
        .subsystem = 3}},
      {".NET, and a native driver",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.clr_address = 0x2008;
         crafted.clr_size = 0x48;
         crafted.subsystem = 1;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0, .kind = ImageKind::kDriver, .subsystem = 1, .dotnet = true}},
      {"EFI boot service driver, and only 5 directories: no CLR entry",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.subsystem = 11;
         // The certificate entry has index 4 and is still among the five, while the CLR entry has
         // index 14. The address and size set below must therefore be ignored, giving false rather
         // than true.
         crafted.directory_count = 5;
         crafted.clr_address = 0x2008;
         crafted.clr_size = 0x48;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0, .kind = ImageKind::kEfi, .subsystem = 11}},
      {"unknown optional header magic: other",
       [] {
         Bytes bytes = Pe(TwoSections(), 0x1000);
         // Overwrites the magic, the first two bytes of the optional header. The signature is
         // still that of a PE, yet without a known layout none of the later facts may be given.
         testing::PutLe(bytes, 0x80 + 24, 0x107, 2);
         return bytes;
       },
       {.format = ImageFormat::kOther,
        .kind = std::nullopt,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt,
        .signature = "50450000"}},
      {"NE library for Windows, its tables anywhere",
       [] {
         Bytes bytes = testing::BuildNe(0x8302, 2, 0x900);
         // Both table offsets point far beyond the 0x900 bytes of file. Facts would report any
         // attempt to follow them.
         testing::PutLe(bytes, 0x80 + 0x22, 0xFFFF, 2);  // segment table
         testing::PutLe(bytes, 0x80 + 0x24, 0xFFF0, 2);  // resource table
         return bytes;
       },
       {.format = ImageFormat::kNe,
        .kind = ImageKind::kDll,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt}},
      {"NE header cut off before its flags",
       [] { return testing::BuildNe(0, 2, 0x86); },
       {.format = ImageFormat::kNe,
        .kind = std::nullopt,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt}},
      {"a row of the signature file: other, with its bytes",
       [] {
         return testing::Image(0x300, 0x80, {'L', 'E', 0, 0});
       },
       {.format = ImageFormat::kOther,
        .kind = std::nullopt,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt,
        .signature = "4c450000"}},
      {"PE header cut off before its optional header",
       [] { return testing::Image(0x90); },
       {.format = ImageFormat::kOther,
        .truncated = true,
        .kind = std::nullopt,
        .subsystem = std::nullopt,
        .is_signed = std::nullopt,
        .dotnet = std::nullopt,
        .signature = "50450000"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.file();
    const std::vector<ImageFacts> facts = Facts(bytes, {0});
    ASSERT_EQ(facts.size(), 1u);
    const ImageFacts& image = facts[0];
    const Expected& e = c.expected;
    EXPECT_EQ(image.format, e.format);
    EXPECT_EQ(image.size, e.size);
    EXPECT_EQ(image.truncated, e.truncated);
    EXPECT_EQ(image.overlay, e.overlay);
    EXPECT_EQ(image.kind, e.kind);
    EXPECT_EQ(image.subsystem, e.subsystem);
    EXPECT_EQ(image.is_signed, e.is_signed);
    EXPECT_EQ(image.dotnet, e.dotnet);
    EXPECT_EQ(image.signature, e.signature);
    EXPECT_EQ(image.placement, Placement::kStart);
    // The image starts at 0, so its size is also its end, cut to the file: a claimed 0x1000 in a
    // file of 0xE00 ends at 0xE00. With no size it takes the rest of the file.
    EXPECT_EQ(image.end, e.size ? std::min<std::uint64_t>(*e.size, bytes.size()) : bytes.size());
    if (e.format == ImageFormat::kPe32 || e.format == ImageFormat::kPe32Plus) {
      EXPECT_TRUE(image.machine.has_value());
      // No case sets a timestamp, so the builder's default must come back.
      EXPECT_EQ(image.timestamp, CraftedPe().timestamp);
    } else {
      EXPECT_FALSE(image.machine.has_value());
      EXPECT_FALSE(image.timestamp.has_value());
    }
  }
}

TEST(ImageFactsTest, NestedAppendedAndUnsizedImagesArePlaced) {
  // A at 0 holds B in its section; C is joined on after A and a gap; an NE follows C's
  // overlay; a lone header sits past the NE.
  CraftedPe outer;
  outer.sections = {{0x400, 0x1C00}};
  Bytes file = Pe(outer, 0x2000);
  CraftedPe inner;
  inner.headers_size = 0x200;
  inner.sections = {{0x200, 0x200}};
  const Bytes nested = Pe(inner, 0x400);
  // The inner image fills 0x800 to 0xC00, within the outer section that runs from 0x400 to 0x2000.
  std::copy(nested.begin(), nested.end(), file.begin() + 0x800);
  file = testing::Concat(file, testing::Filler(0x100, 7));      // A's overlay
  file = testing::Concat(file, Pe(TwoSections(), 0x1080));      // C at 0x2100, overlay 0x80
  file = testing::Concat(file, testing::BuildNe(0, 2, 0x300));  // NE at 0x3180

  // The offsets are deliberately out of order; the checks below rely on the facts coming back
  // sorted by offset.
  const std::vector<ImageFacts> facts = Facts(file, {0x2100, 0x800, 0, 0x3180});
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts[0].placement, Placement::kStart);
  EXPECT_EQ(facts[0].size, 0x2000u);
  // The overlay stops where the next appended image begins, 0x2100 - 0x2000, not at the end of the
  // file.
  EXPECT_EQ(facts[0].overlay, 0x100u);

  EXPECT_EQ(facts[1].offset, 0x800u);
  EXPECT_EQ(facts[1].placement, Placement::kInside);
  EXPECT_EQ(facts[1].inside, 0u);
  EXPECT_EQ(facts[1].size, 0x400u);
  EXPECT_EQ(facts[1].overlay, 0x2000u - 0xC00u) << "up to the end of the image that holds it";

  EXPECT_EQ(facts[2].offset, 0x2100u);
  EXPECT_EQ(facts[2].placement, Placement::kAppended);
  EXPECT_FALSE(facts[2].inside.has_value());
  EXPECT_EQ(facts[2].end, 0x3100u);
  EXPECT_EQ(facts[2].overlay, 0x80u);

  EXPECT_EQ(facts[3].format, ImageFormat::kNe);
  EXPECT_EQ(facts[3].placement, Placement::kAppended);
  // An NE gives no size, and no header follows, so its bytes run to the end of the file.
  EXPECT_EQ(facts[3].end, file.size());
  EXPECT_FALSE(facts[3].size.has_value());
  EXPECT_FALSE(facts[3].overlay.has_value());
}

TEST(ImageFactsTest, HeadersAtOrPastTheEndAndGarbageOffsetsAreHarmless) {
  const Bytes file = Pe(TwoSections(), 0x1000);
  const std::vector<ImageFacts> facts = Facts(file, {0x2000, 0xFF0, 0x10, 0x10, 0});
  ASSERT_EQ(facts.size(), 4u) << "sorted, the repeat dropped";
  EXPECT_EQ(facts[1].offset, 0x10u);
  EXPECT_EQ(facts[1].format, ImageFormat::kOther);
  EXPECT_EQ(facts[1].placement, Placement::kInside);
  EXPECT_EQ(facts[2].truncated, true) << "fewer than 64 bytes left";
  EXPECT_EQ(facts[3].offset, 0x2000u);
  EXPECT_LE(facts[3].end, file.size());
  EXPECT_EQ(facts[0].end, 0x1000u);
  EXPECT_EQ(facts[0].overlay, 0u) << "a header given past the end does not stretch the overlay";
  EXPECT_EQ(facts[1].end, 0xFF0u) << "no size: its bytes end at the next header";
}

TEST(ImageFactsTest, HeadersCloseTogetherReadTheFileOnceNotOnceEach) {
  // A hostile file: a PE header every 512 bytes, each claiming the most sections a window
  // holds. Read window by window, 1 MiB would cost 256 MiB of reads.
  CraftedPe crafted;
  // A table of 3000 entries claims 120,000 bytes, but each piece is 512 long. It runs over more
  // than 200 of the following headers, so neighbouring windows overlap almost entirely.
  crafted.section_count = 3000;
  const Bytes one = Pe(crafted, 512);
  Bytes file;
  std::vector<std::uint64_t> offsets;
  for (int k = 0; k < 2048; ++k) {
    offsets.push_back(file.size());
    file.insert(file.end(), one.begin(), one.end());
  }
  // The allowance is 2048 * 512 + 4 * 2048 = 1,056,768 bytes for all the headers together.
  const std::vector<ImageFacts> facts = Facts(file, offsets);  // checks the bytes read
  ASSERT_EQ(facts.size(), offsets.size());
  EXPECT_EQ(facts[0].format, ImageFormat::kPe32Plus);
  EXPECT_EQ(facts[100].format, ImageFormat::kPe32Plus);
  EXPECT_EQ(facts[100].placement, Placement::kInside) << "its section table covers the next";
}

// Needs begin <= end <= bytes.size(): the length is an unsigned difference and would wrap. Equal
// bounds give the hash of no bytes.
Sha256Digest DigestOf(const Bytes& bytes, std::uint64_t begin, std::uint64_t end) {
  Sha256 hash;
  hash.Update(bytes.data() + begin, static_cast<std::size_t>(end - begin));
  return hash.Finish();
}

// The images of the file at path, read in blocks of block_size.
SystemError ReadImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                       const std::vector<std::uint64_t>& offsets, FileImages* images,
                       std::size_t block_size = kBlockSize) {
  BlockBuffer block(block_size);
  return ReadFileImages(file_system, path, length, offsets, images, block);
}

TEST(FileImagesTest, OnePassHashesTheFileAndEveryRangeWhateverTheBlockSize) {
  const Bytes file = testing::Filler(5000, 3);
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = file;
  // Those from the first byte are the file's own hash taken part way.
  const std::vector<ByteRange> ranges = {{0, 5000},  {100, 200},   {150, 4999},  {4999, 5000},
                                         {300, 300}, {4000, 9000}, {6000, 7000}, {0, 0},
                                         {0, 1},     {0, 7},       {0, 2500},    {0, 4096},
                                         {0, 4999},  {0, 9000},    {0, 2500}};
  // One byte puts every range edge on a block edge, 7 puts most inside a block, 4096 splits the
  // file in two, and kBlockSize takes it whole.
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kBlockSize}) {
    std::unique_ptr<ReadableFile> readable;
    ASSERT_TRUE(memory.OpenForReading(kPath, &readable).ok());
    Sha256Digest whole{};
    std::vector<Sha256Digest> digests;
    BlockBuffer buffer(block);
    ASSERT_TRUE(HashRanges(*readable, file.size(), ranges, &whole, &digests, buffer).ok());
    EXPECT_EQ(whole, DigestOf(file, 0, file.size())) << block;
    ASSERT_EQ(digests.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // The end is cut first, then begin is cut to it: 4000 to 9000 becomes 4000 to 5000, and 6000
      // to 7000 becomes the empty range at 5000.
      const std::uint64_t end = std::min<std::uint64_t>(ranges[i].end, file.size());
      const std::uint64_t begin = std::min(ranges[i].begin, end);
      EXPECT_EQ(digests[i], DigestOf(file, begin, end)) << "range " << i << ", block " << block;
    }
  }
}

TEST(FileImagesTest, FileThatChangedOrFailsIsAnErrorNotFacts) {
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = Pe(TwoSections(), 0x1000);
  FileImages images;
  // One byte more than the file holds is enough to fail, and images must then be empty rather than
  // partly filled.
  EXPECT_EQ(ReadImages(memory, kPath, 0x1001, {0}, &images).kind, ErrorKind::kOther);
  EXPECT_TRUE(images.images.empty());
  // Grown since its scan: the facts and hashes of the bytes scanned.
  ASSERT_TRUE(ReadImages(memory, kPath, 0xE00, {0}, &images).ok());
  EXPECT_TRUE(images.images[0].truncated);
  Sha256 first;
  first.Update(memory.files[kPath].bytes.data(), 0xE00);
  EXPECT_EQ(images.sha256, first.Finish());
  memory.files[kPath].fail_reads_from = 0xF00;
  const SystemError failed = ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100);
  EXPECT_EQ(failed.message, "injected read failure");
  // Cleared so that shrinking is the only fault in the next call.
  memory.files[kPath].fail_reads_from.reset();
  memory.files[kPath].shrink_after_reads = 2;
  EXPECT_EQ(ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100).kind, ErrorKind::kOther);
  EXPECT_EQ(ReadImages(memory, VERIDUNE_NATIVE("missing"), 1, {0}, &images).kind,
            ErrorKind::kNotFound);

  // Restores contents and settings, so the last read sees a whole, steady file.
  memory.files[kPath].bytes = Pe(TwoSections(), 0x1000);
  memory.files[kPath].shrink_after_reads.reset();
  ASSERT_TRUE(ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100).ok());
  ASSERT_EQ(images.images.size(), 1u);
  EXPECT_EQ(images.image_sha256[0], images.sha256) << "one image filling the file";
}

TEST(FileImagesTest, TheScansOpenFileGivesTheSameFactsHashesAndFailuresAtAnyBlockSize) {
  const Bytes file = testing::Concat(Pe(TwoSections(), 0x1000), Pe(TwoSections(), 0x1200));
  const std::vector<std::uint64_t> offsets = {0, 0x1000};
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = file;
  // Opens the file anew for each call and hands over the open file, where ReadImages passes a
  // path.
  const auto read = [&](std::uint64_t length, std::size_t block, FileImages* images) {
    std::unique_ptr<ReadableFile> open;
    EXPECT_TRUE(memory.OpenForReading(kPath, &open).ok());
    BlockBuffer buffer(block);
    return ReadFileImages(*open, length, offsets, images, buffer);
  };
  for (const std::size_t block : {std::size_t{0x100}, file.size(), kBlockSize}) {
    FileImages images;
    ASSERT_TRUE(read(file.size(), block, &images).ok()) << block;
    ASSERT_EQ(images.images.size(), 2u);
    EXPECT_EQ(images.images[1].size, 0x1000u) << block;
    EXPECT_EQ(images.images[1].overlay, 0x200u) << block;
    EXPECT_EQ(images.sha256, DigestOf(file, 0, file.size())) << block;
    EXPECT_EQ(images.image_sha256[0], DigestOf(file, 0, 0x1000)) << block;
    // The hash covers the image alone and leaves out the 0x200 bytes of overlay behind it.
    EXPECT_EQ(images.image_sha256[1], DigestOf(file, 0x1000, 0x2000)) << "its extent: " << block;

    EXPECT_EQ(read(file.size() + 1, block, &images).kind, ErrorKind::kOther)
        << "the file ends before the length its scan read: " << block;
    // The fault lies in the second image, past all of the first, and its own message must still
    // reach the caller.
    memory.files[kPath].fail_reads_from = 0x1100;
    EXPECT_EQ(read(file.size(), block, &images).message, "injected read failure") << block;
    // The stored file is shared by all rounds; left set, the fault would break the next block
    // size's good read.
    memory.files[kPath].fail_reads_from.reset();
  }
}

}  // namespace
}  // namespace veridune
