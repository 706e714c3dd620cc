// The image facts reader on crafted headers: every case gives its facts or nulls, reads
// nothing outside the file and no more than its window per header.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "detect/pe_layout.h"
#include "image/file_images.h"
#include "image/image_facts.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

// The table's cases name only the facts that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veridune {
namespace {

using testing::Bytes;
using testing::CraftedPe;
using testing::CraftedSection;

// The one name the tests here store bytes under. The file lives in a MemoryFileSystem, so nothing
// on disk is touched.
const NativeString kPath = VERIDUNE_NATIVE("examined.bin");

// Reads the facts of bytes at offsets, checking every read against the bounds: the window and
// the few small reads per header, and table_bytes more for section tables longer than the window.
std::vector<ImageFacts> Facts(const Bytes& bytes, const std::vector<std::uint64_t>& offsets,
                              std::uint64_t table_bytes = 0) {
  // Made anew for each call, so its log of reads holds only what this one ReadImageFacts did. The
  // in-memory reader gets the bytes directly and adds nothing to the log.
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = bytes;
  std::unique_ptr<ReadableFile> file;
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, so it does not compile
  // in a function that returns one.
  EXPECT_TRUE(memory.OpenForReading(kPath, &file).ok());
  std::vector<ImageFacts> facts;
  EXPECT_TRUE(ReadImageFacts(*file, bytes.size(), offsets, &facts).ok());
  // The same bytes looked at where they lie in memory, as a file its scan read whole is.
  std::vector<ImageFacts> in_memory;
  // The same length and offsets go to both readers, so any difference in the facts comes from the
  // way the bytes were fetched.
  EXPECT_TRUE(ReadImageFactsInMemory(bytes.data(), bytes.size(), offsets, &in_memory).ok());
  EXPECT_TRUE(in_memory == facts) << "the facts differ when the bytes are in memory";
  std::uint64_t total = 0;
  for (const testing::ReadRecord& read : memory.reads) {
    EXPECT_LE(read.offset + read.size, bytes.size()) << "a read past the end of the file";
    total += read.size;
  }
  // The cost per header: each offset adds one window and its small reads to the allowance,
  // whatever the length of the file.
  EXPECT_LE(total, offsets.size() * (kFactsWindow + kFactsSmallReads) + table_bytes)
      << "more read than the window allows";
  // The cost per file: when windows overlap, shared bytes may be paid for only once. For headers
  // packed closely this bound is far tighter than the one above, because it grows with the file
  // and not with offsets times the window.
  EXPECT_LE(total, bytes.size() + kFactsSmallReads * offsets.size() + table_bytes)
      << "bytes read more than once";
  return facts;
}

Bytes Pe(const CraftedPe& crafted, std::size_t size) { return testing::BuildPe(crafted, size); }

// The layout most cases start from. Each pair is the raw pointer and the raw size: 0x400 to 0xC00,
// then 0xC00 to 0x1000, so the image ends at 0x1000 and any bytes of the file after that are its
// overlay.
CraftedPe TwoSections() {
  CraftedPe crafted;
  crafted.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  return crafted;
}

// What a case expects. The defaults describe an unsigned PE32+ program without .NET, so a case for
// another format must set kind, subsystem, is_signed and dotnet itself wherever they differ,
// mostly to null.
struct Expected {
  ImageFormat format = ImageFormat::kPe32Plus;
  // Null unless a case gives it, and then the test demands a null: the extent of the image could
  // not be told, as for NE files or a section table that was not read.
  std::optional<std::uint64_t> size;
  bool truncated = false;
  std::optional<std::uint64_t> overlay;
  std::optional<ImageKind> kind = ImageKind::kExe;
  std::optional<std::uint16_t> subsystem = 2;
  // False and null differ: false says the directory entry was looked up and names no table, null
  // says there was no entry to read, as when the directories lie past the end of the file.
  std::optional<bool> is_signed = false;
  std::optional<bool> dotnet = false;
  std::string signature;
  // Null expects no certificate table at all, otherwise whose table it must be. It is apart from
  // is_signed because a table can be present and still not belong to the image.
  std::optional<CertificateOwner> certificate;
};

struct Case {
  const char* name;
  // A function, so the bytes of a case are built when its turn comes and freed after it; one of
  // the files is 0x290000 bytes long.
  std::function<Bytes()> file;
  Expected expected;
};

// An import directory at RVA 0x2000 in a section read from 0x400, naming dll (and
// kernel32.dll before it); the descriptors end in one of zeros.
CraftedPe Importing(const char* dll, Bytes* names) {
  // The caller may still change the returned header or the names before WithImports joins them.
  // Both must keep to this layout: names holds the 0x400 bytes of the only section.
  CraftedPe crafted;
  // Raw pointer, raw size, virtual size and RVA. RVA 0x2000 + n is byte n of names and byte 0x400
  // + n of the file, so the second name at 0x120 has RVA 0x2120 and lies at 0x520.
  crafted.sections = {{0x400, 0x400, 0x400, 0x2000}};
  crafted.import_address = 0x2000;
  // Three descriptors of 20 bytes: two with names and the closing one, which is already zeros in
  // names.
  crafted.import_size = 60;
  *names = Bytes(0x400, 0);
  const auto name = [&](std::uint64_t descriptor, std::uint64_t at, const char* text) {
    testing::PutLe(*names, descriptor + pe::import::kName, 0x2000 + at, 4);
    // The terminating zero is not copied; the zeros names was filled with end the string. The
    // first name takes 12 bytes from 0x100, so it stays clear of the second at 0x120.
    std::copy(text, text + std::char_traits<char>::length(text), names->begin() + at);
  };
  name(0, 0x100, "kernel32.dll");
  name(pe::import::kDescriptorSize, 0x120, dll);
  return crafted;
}

Bytes WithImports(const CraftedPe& crafted, const Bytes& names) {
  Bytes bytes = Pe(crafted, 0x800);
  // Puts names over the whole section, 0x400 to 0x800, which is also the end of the file. That is
  // why the import cases expect a size of 0x800 and no overlay.
  std::copy(names.begin(), names.end(), bytes.begin() + 0x400);
  return bytes;
}

TEST(ImageFactsTest, CraftedHeadersGiveTheirFactsOrNulls) {
  // TwoSections ends at 0x1000, so a file of 0x1234 bytes leaves 0x234 of overlay. A file of 0xE00
  // bytes lacks a whole 512-byte sector and is truncated; one of 0xF01 bytes ends inside the last
  // sector, 0xE00 to 0x1000, so it counts as complete with its size cut to 0xF01.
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
      {"last section cut within the sector the file ends in: the loader reads zeros for the rest",
       [] { return Pe(TwoSections(), 0xF01); },
       {.size = 0xF01, .overlay = 0}},
      {"a section that starts past the end of the file",
       [] {
         CraftedPe crafted = TwoSections();
         // The second section now starts exactly at the length of the file and would end at
         // 0x1400. The size keeps that claimed end, and truncated tells that the file does not
         // reach it.
         crafted.sections[1].raw_pointer = 0x1000;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1400, .truncated = true, .overlay = 0}},
      {"no sections: the headers alone",
       [] {
         // With no section to go by, the default headers_size of 0x400 sets the end, and the other
         // 0x100 bytes are overlay.
         CraftedPe crafted;
         return Pe(crafted, 0x500);
       },
       {.size = 0x400, .overlay = 0x100}},
      {"SizeOfHeaders past the end of the file: the loader maps what is there",
       [] {
         CraftedPe crafted;
         // Capped to the length of the file and not counted as truncation, unlike a section that
         // reaches past the end.
         crafted.headers_size = 0x7FFFFFFF;
         return Pe(crafted, 0x300);
       },
       {.size = 0x300, .overlay = 0}},
      {"65,535 sections in a file that holds them: the table read in steps past the window",
       [] {
         CraftedPe crafted;
         // Sets only the count in the header; no section gives raw data. The table alone sets the
         // size: 0x188, where it begins, plus 65,535 rows of 40 bytes is 0x280160, below the
         // file's 0x290000.
         crafted.section_count = 65535;
         return Pe(crafted, 0x290000);
       },
       {.size = 0x188 + 65535 * 40, .overlay = 0x290000 - (0x188 + 65535 * 40)}},
      {"65,535 sections in a small file: the table runs past the end",
       [] {
         CraftedPe crafted;
         // The same table needs 0x280160 bytes and the file has 0x2000. Without the whole table no
         // end can be worked out, so size and overlay are both null.
         crafted.section_count = 65535;
         return Pe(crafted, 0x2000);
       },
       {.size = std::nullopt, .truncated = true}},
      {"section table past the end of the file",
       [] {
         CraftedPe crafted = TwoSections();
         // DOS part, PE signature and file header, optional header, then room for one 40-byte row.
         // The header claims two, and one whole row is not enough to give a size.
         return Pe(crafted, 0x80 + 24 + 240 + 40);
       },
       {.size = std::nullopt, .truncated = true}},
      // The loader reads the optional header's fields where they lie whatever
      // SizeOfOptionalHeader says; the section table begins that many bytes after the magic,
      // over the last of them.
      {"SizeOfOptionalHeader 64: the section table over the subsystem and the directories",
       [] {
         CraftedPe crafted = TwoSections();
         // The table starts at 0x80 + 24 + 64 = 0xD8. The subsystem, 68 bytes into the optional
         // header, is at 0xDC, so it is read from bytes 4 and 5 of the first section's name: 't'
         // and a zero, 0x0074.
         crafted.optional_size = 64;
         return Pe(crafted, 0x1000);
       },
       // The subsystem is read from the first section's name: ".text".
       {.size = 0x1000, .overlay = 0, .subsystem = 0x74}},
      {"SizeOfOptionalHeader 2: the magic alone, the table over every field",
       [] {
         CraftedPe crafted = TwoSections();
         // The table starts at 0x80 + 24 + 2 = 0x9A and its two rows run to 0xEA, over the
         // optional header's first fields. The sections must still be found and end the image at
         // 0x1000.
         crafted.optional_size = 2;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0}},
      {"SizeOfOptionalHeader 0 and no sections",
       [] {
         CraftedPe crafted;
         crafted.optional_size = 0;
         // Set below 0x188 so that it cannot decide the size: the end of the optional header's
         // fields is the larger of the two and wins.
         crafted.headers_size = 0x180;
         return Pe(crafted, 0x400);
       },
       // The optional header's fields end at 0x188; the loader reads them there.
       {.size = 0x188, .overlay = 0x400 - 0x188}},
      {"SizeOfOptionalHeader too large: the sections would lie past the end",
       [] {
         CraftedPe crafted = TwoSections();
         // Puts the table at 0x98 + 0xFFFF = 0x10097, far past a file of 0x1000 bytes, so it ends
         // like a table that is cut: no size, and truncated.
         crafted.optional_size = 0xFFFF;
         return Pe(crafted, 0x1000);
       },
       {.size = std::nullopt, .truncated = true}},
      {"PE header inside the DOS header, alignments of 4: the file mapped as it lies",
       [] {
         CraftedPe crafted;
         // The optional header begins at 4 + 24 = 28, and SectionAlignment, 32 bytes into it,
         // falls on byte 60. The two fields share their bytes, so pe_offset and section_alignment
         // must be the same number here.
         crafted.pe_offset = 4;
         crafted.section_alignment = 4;  // also e_lfanew, 60 bytes into the DOS header
         crafted.file_alignment = 4;
         // More than the 0x180 bytes of the file, so the size is capped at the end of the file.
         crafted.headers_size = 0x200;
         return Pe(crafted, 0x180);
       },
       {.size = 0x180, .overlay = 0}},
      {"PE header near the end of a small file: the directories lie past it",
       [] {
         CraftedPe crafted;
         // The optional header begins at 0x1B8. Its subsystem at 0x1FC still fits in 0x200 bytes,
         // but the directories begin at 0x228, so signing and .NET are unknown, which is null and
         // not false.
         crafted.pe_offset = 0x1A0;
         return Pe(crafted, 0x200);
       },
       {.size = 0x200, .overlay = 0, .is_signed = std::nullopt, .dotnet = std::nullopt}},
      {"SizeOfHeaders of 1, smaller than the headers: the table is read all the same",
       [] {
         CraftedPe crafted;
         crafted.headers_size = 1;
         // Three rows from 0x188 end at 0x200. Half of the 0x400 bytes are then overlay, although
         // headers_size claims a single byte.
         crafted.section_count = 3;
         return Pe(crafted, 0x400);
       },
       {.size = 0x188 + 3 * 40, .overlay = 0x400 - (0x188 + 3 * 40)}},
      {"SizeOfRawData 0xFFFFFFFF: no more read than the virtual size, to SectionAlignment",
       [] {
         CraftedPe crafted;
         // The virtual size 0x800 is rounded up to the section alignment, 0x1000, and that limits
         // the raw size: 0x400 + 0x1000 = 0x1400.
         crafted.sections = {{0x400, 0xFFFFFFFF, 0x800}};
         return Pe(crafted, 0x1800);
       },
       {.size = 0x1400, .overlay = 0x400}},
      {"raw data larger than the virtual size, and virtual size 0: SizeOfRawData taken",
       [] {
         CraftedPe crafted;
         // The first section is limited to 0x1000 bytes, as its virtual size 0x100 rounds up to
         // that, and ends at 0x1400. The second has no virtual size to limit it, so its raw size
         // counts in full: 0x1400 + 0x300 = 0x1700.
         crafted.sections = {{0x400, 0x3000, 0x100}, {0x1400, 0x300, 0}};
         return Pe(crafted, 0x1800);
       },
       {.size = 0x1700, .overlay = 0x100}},
      {"PointerToRawData not aligned: read from the sector below it",
       [] {
         CraftedPe crafted;
         // The start goes down from 0x5FF to 0x400 and the data ends at 0x800. The virtual size,
         // rounded up to 0x1000, does not shorten it.
         crafted.sections = {{0x5FF, 0x201, 0x100}};
         return Pe(crafted, 0x1800);
       },
       {.size = 0x800, .overlay = 0x1000}},
      {"PointerToRawData + SizeOfRawData past 32 bits",
       [] {
         CraftedPe crafted;
         // The end must be added up in 64 bits. In 32 bits 0xFFFFF000 + 0x2000 wraps to 0x1000,
         // just the length of the file, and the image would seem complete.
         crafted.sections = {{0xFFFFF000u, 0x2000}};
         return Pe(crafted, 0x1000);
       },
       {.size = 0x100001000ull, .truncated = true, .overlay = 0}},
      {"sections without raw data: no pointer, no size, a virtual-only table",
       [] {
         CraftedPe crafted;
         // A section counts only with both a pointer and a raw size. The third would otherwise
         // stretch the image to its huge pointer and mark the file truncated; here the headers'
         // 0x400 stays the end.
         crafted.sections = {{0, 0x800, 0x1000}, {0x400, 0, 0x1000}, {0xFFFFF000u, 0, 0x1000}};
         return Pe(crafted, 0x600);
       },
       {.size = 0x400, .overlay = 0x200}},
      {"certificate table after the sections: part of the image",
       [] {
         CraftedPe crafted = TwoSections();
         // Starts where the sections end, so the image grows from 0x1000 to 0x1300 and only the
         // last 0x100 bytes are overlay.
         crafted.certificate_offset = 0x1000;
         crafted.certificate_size = 0x300;
         return Pe(crafted, 0x1400);
       },
       {.size = 0x1300,
        .overlay = 0x100,
        .is_signed = true,
        .certificate = CertificateOwner::kImage}},
      {"certificate table after the string table, 8-byte aligned: part of the image",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         crafted.symbol_count = 1;
         // One symbol of 18 bytes puts the string table at 0x1012; its length 0xB, which counts
         // the length field too, ends it at 0x101D. Rounded up to 8 bytes that is 0x1020, so the
         // table still follows the image directly.
         crafted.certificate_offset = 0x1020;
         crafted.certificate_size = 0x100;
         Bytes bytes = Pe(crafted, 0x1120);
         testing::PutLe(bytes, 0x1012, 0xB, 4);  // the string table ends at 0x101D
         return bytes;
       },
       {.size = 0x1120, .overlay = 0, .is_signed = true, .certificate = CertificateOwner::kImage}},
      {"certificate table some way past the sections: the file's, not the image's",
       [] {
         CraftedPe crafted = TwoSections();
         // A gap of 0x100 bytes after the sections is too much for padding. The image stays at
         // 0x1000, and the gap and the table together make up the overlay of 0x200.
         crafted.certificate_offset = 0x1100;
         crafted.certificate_size = 0x100;
         return Pe(crafted, 0x1200);
       },
       {.size = 0x1000,
        .overlay = 0x200,
        .is_signed = true,
        .certificate = CertificateOwner::kFile}},
      {"certificate table among the sections",
       [] {
         CraftedPe crafted = TwoSections();
         // Lies inside the first section, 0x400 to 0xC00, so it neither lengthens the image nor
         // follows it. The file still counts as signed, because the entry names a table.
         crafted.certificate_offset = 0x800;
         crafted.certificate_size = 0x100;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000,
        .overlay = 0,
        .is_signed = true,
        .certificate = CertificateOwner::kNeither}},
      {"certificate table pointing into the headers: nothing",
       [] {
         CraftedPe crafted = TwoSections();
         // An entry into the headers is taken as no entry: is_signed stays false and no table is
         // reported, unlike the case above.
         crafted.certificate_offset = 0x10;
         crafted.certificate_size = 0x300;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0}},
      {"certificate table past the end of the file: a file cut after signing, nothing of the image",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.certificate_offset = 0x7FFFF000;
         // Offset plus size does not fit in 32 bits. The table is reported and counts as signed,
         // but it must not change the size or mark the image truncated.
         crafted.certificate_size = 0xFFFFFFFF;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000,
        .overlay = 0,
        .is_signed = true,
        .certificate = CertificateOwner::kPastEnd}},
      {"certificate table right after the sections but cut by the end of the file",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.certificate_offset = 0x1000;
         // The table would end at 0x1300 but the file stops at 0x1100. It is still the image's,
         // and the size is cut to the file without setting truncated.
         crafted.certificate_size = 0x300;
         return Pe(crafted, 0x1100);
       },
       {.size = 0x1100, .overlay = 0, .is_signed = true, .certificate = CertificateOwner::kImage}},
      {"COFF symbol table and its string table: part of the image",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         crafted.symbol_count = 10;
         Bytes bytes = Pe(crafted, 0x1200);
         // Ten symbols of 18 bytes take 180, so the string table's length is at 0x10B4. The value
         // 0x20 ends the image at 0x10D4 and leaves 0x12C bytes of overlay.
         testing::PutLe(bytes, 0x1000 + 180, 0x20, 4);
         return bytes;
       },
       {.size = 0x1000 + 180 + 0x20, .overlay = 0x1200 - (0x1000 + 180 + 0x20)}},
      {"symbol table whose string table length lies past the end: not the image's",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         // The symbols alone would take 0x12000000 bytes, so the length field cannot be read and
         // the whole symbol table is dropped, with no truncation reported.
         crafted.symbol_count = 0x1000000;
         return Pe(crafted, 0x1200);
       },
       {.size = 0x1000, .overlay = 0x200}},
      {"string table length read from garbage, past the end: not the image's",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1000;
         Bytes bytes = Pe(crafted, 0x1200);
         // Without symbols the string table's length is the first thing at 0x1000. The end it
         // gives is far past the file, so the image keeps its 0x1000 bytes.
         testing::PutLe(bytes, 0x1000, 0x7FFFFFF0, 4);
         return bytes;
       },
       {.size = 0x1000, .overlay = 0x200}},
      {"PointerToSymbolTable 0x7FFFFFF0: garbage, ignored",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x7FFFFFF0;
         crafted.symbol_count = 2;
         return Pe(crafted, 0x1200);
       },
       {.size = 0x1000, .overlay = 0x200}},
      {"symbol table that does not begin where the sections end: not the image's",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.symbols = 0x1100;
         Bytes bytes = Pe(crafted, 0x1200);
         // A valid, shortest string table: its length of 4 counts only itself. It fits in the
         // file, so the gap after the sections is the one thing that rules it out.
         testing::PutLe(bytes, 0x1100, 4, 4);
         return bytes;
       },
       {.size = 0x1000, .overlay = 0x200}},
      {"PE32 console DLL",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.pe32_plus = false;
         crafted.machine = 0x14C;
         // Contains 0x2000, the file header's DLL flag, which makes the kind kDll.
         crafted.characteristics = 0x2102;
         crafted.subsystem = 3;
         return Pe(crafted, 0x1000);
       },
       {.format = ImageFormat::kPe32,
        .size = 0x1000,
        .overlay = 0,
        .kind = ImageKind::kDll,
        .subsystem = 3}},
      {".NET, and a native program that imports nothing of the kernel: no driver",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.clr_address = 0x2008;
         crafted.clr_size = 0x48;
         // The native subsystem alone does not make a driver: with no import of the kernel and no
         // WDM flag the kind stays kExe.
         crafted.subsystem = 1;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0, .subsystem = 1, .dotnet = true}},
      {"native with the WDM flag: a driver",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.subsystem = 1;
         crafted.dll_characteristics = 0x2000;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0, .kind = ImageKind::kDriver, .subsystem = 1}},
      {"a DLL that imports NTOSKRNL.EXE: a driver",
       [] {
         Bytes names;
         // Upper case and in the second descriptor: names are compared without regard to case, and
         // the walk goes past kernel32.dll. The subsystem stays 2, so the import alone makes the
         // driver.
         CraftedPe crafted = Importing("NTOSKRNL.EXE", &names);
         // Sets the DLL flag as well, so the case also shows that kDriver takes precedence over
         // kDll.
         crafted.characteristics = 0x2022;
         return WithImports(crafted, names);
       },
       {.size = 0x800, .overlay = 0, .kind = ImageKind::kDriver}},
      {"a program that imports ntoskrnl.exe.dll: no driver",
       [] {
         Bytes names;
         // The name begins with the kernel's but goes on, so the whole name must match and not
         // just its start.
         return WithImports(Importing("ntoskrnl.exe.dll", &names), names);
       },
       {.size = 0x800, .overlay = 0}},
      {"an import of ntoskrnl.exe after the descriptor that ends the walk: no driver",
       [] {
         Bytes names;
         CraftedPe crafted = Importing("ntoskrnl.exe", &names);
         // Clears the name of the first descriptor, which ends the walk there. The second still
         // names ntoskrnl.exe, but it is never reached.
         testing::PutLe(names, pe::import::kName, 0, 4);
         return WithImports(crafted, names);
       },
       {.size = 0x800, .overlay = 0}},
      {"EFI boot service driver, and only 5 directories: no CLR entry",
       [] {
         CraftedPe crafted = TwoSections();
         crafted.subsystem = 11;
         // The CLR entry is directory 14, so with a count of 5 it does not exist, whatever bytes
         // lie there, and dotnet is false. The certificate entry, number 4, is still counted and
         // gives is_signed false.
         crafted.directory_count = 5;
         crafted.clr_address = 0x2008;
         crafted.clr_size = 0x48;
         return Pe(crafted, 0x1000);
       },
       {.size = 0x1000, .overlay = 0, .kind = ImageKind::kEfi, .subsystem = 11}},
      {"PE32+ with SizeOfOptionalHeader 0xE0: the CLR entry read by NumberOfRvaAndSizes",
       [] {
         CraftedPe crafted;
         // 0xE0 is 224, and the CLR entry begins at 112 + 14 * 8 = 224, just past the stated end
         // of the optional header. It is read all the same, because the directory count includes
         // it.
         crafted.optional_size = 0xE0;
         crafted.clr_address = 0x2008;
         crafted.clr_size = 0x48;
         return Pe(crafted, 0x400);
       },
       {.size = 0x400, .overlay = 0, .dotnet = true}},
      {"unknown optional header magic: other",
       [] {
         Bytes bytes = Pe(TwoSections(), 0x1000);
         // Overwrites the magic at the start of the optional header. Without a known magic the
         // fields cannot be placed, so all of them are null and the four signature bytes are given
         // in hexadecimal.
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
         // Both offsets count from the NE header at 0x80 and land far past the 0x900 bytes of the
         // file. The facts still come out, so they do not depend on these tables.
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
    // Only a file longer than the window gets the extra allowance for section tables; shorter ones
    // must keep to the plain bounds that Facts checks.
    const std::vector<ImageFacts> facts =
        Facts(bytes, {0}, bytes.size() > kFactsWindow ? bytes.size() : 0);
    // Fatal, because the next step takes the first element.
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
    // The end never passes the file: a size of 0x1400 in 0x1000 bytes ends at 0x1000. With no size
    // and no later header, the image runs to the end of the file.
    EXPECT_EQ(image.end, e.size ? std::min<std::uint64_t>(*e.size, bytes.size()) : bytes.size());
    EXPECT_EQ(image.certificate_table.has_value(), e.certificate.has_value());
    if (image.certificate_table && e.certificate) {
      EXPECT_EQ(image.certificate_table->owner, *e.certificate);
      // Holds for each owner, also for a table past the end of the file: the covered range runs
      // through the end of the table itself.
      EXPECT_EQ(image.certificate_table->covered_end,
                image.certificate_table->offset + image.certificate_table->size);
    }
    if (e.format == ImageFormat::kPe32 || e.format == ImageFormat::kPe32Plus) {
      EXPECT_TRUE(image.machine.has_value());
      // No case sets a timestamp, so the builder's default is the right answer for each PE file.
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
  // One section from 0x400 to 0x2000, wide enough to hold the whole nested image.
  outer.sections = {{0x400, 0x1C00}};
  Bytes file = Pe(outer, 0x2000);
  CraftedPe inner;
  inner.headers_size = 0x200;
  // Ends at 0x400, so the copy put at 0x800 of the outer file takes 0x800 to 0xC00.
  inner.sections = {{0x200, 0x200}};
  const Bytes nested = Pe(inner, 0x400);
  std::copy(nested.begin(), nested.end(), file.begin() + 0x800);
  file = testing::Concat(file, testing::Filler(0x100, 7));      // A's overlay
  file = testing::Concat(file, Pe(TwoSections(), 0x1080));      // C at 0x2100, overlay 0x80
  file = testing::Concat(file, testing::BuildNe(0, 2, 0x300));  // NE at 0x3180

  // Given out of order on purpose of the check below: the facts come back sorted by offset, and
  // the indexes used from here on rely on that.
  const std::vector<ImageFacts> facts = Facts(file, {0x2100, 0x800, 0, 0x3180});
  ASSERT_EQ(facts.size(), 4u);
  EXPECT_EQ(facts[0].placement, Placement::kStart);
  EXPECT_EQ(facts[0].size, 0x2000u);
  // The overlay stops at the next image, 0x2100 - 0x2000, and does not run on to the end of the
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
  // The start 0x2100 plus a size of 0x1000. An end is a place in the file, while a size counts
  // from the start of the image.
  EXPECT_EQ(facts[2].end, 0x3100u);
  EXPECT_EQ(facts[2].overlay, 0x80u);

  EXPECT_EQ(facts[3].format, ImageFormat::kNe);
  EXPECT_EQ(facts[3].placement, Placement::kAppended);
  // An NE image has no size, so its end is the next header or, as here, the end of the file;
  // without a size there is no overlay either.
  EXPECT_EQ(facts[3].end, file.size());
  EXPECT_FALSE(facts[3].size.has_value());
  EXPECT_FALSE(facts[3].overlay.has_value());
}

TEST(ImageFactsTest, SymbolsAndCertificateTablesAreTheImagesOnlyWhereTheyFollowIt) {
  // A's symbol table begins where its sections end, and its string table's length (read from
  // B's DOS header) would run over B: the next image, not A's symbols.
  CraftedPe a = TwoSections();
  a.symbols = 0x1000;
  a.symbol_count = 2;
  Bytes file = testing::Concat(Pe(a, 0x1000), Pe(TwoSections(), 0x1000));
  // Two symbols of 18 bytes put the length at 0x1000 + 36. The value 0x100 ends the string table
  // at 0x1124, well inside the file, so only the header at 0x1000 can stop the first image from
  // claiming it.
  testing::PutLe(file, 0x1000 + 36, 0x100, 4);
  std::vector<ImageFacts> facts = Facts(file, {0, 0x1000});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].size, 0x1000u);
  EXPECT_EQ(facts[1].placement, Placement::kAppended);
  EXPECT_EQ(facts[0].overlay, 0u);

  // Two programs joined, then signed as a whole: the table follows the second, so it is the
  // first one's file signature; the first ends at its sections, the second is joined on and
  // the table is its overlay.
  CraftedPe signed_whole = TwoSections();
  // The offset counts from the first program and points past both: 0x1000 bytes of the first and
  // 0x1000 of the second. The second is built 0x180 bytes longer to make room for the table.
  signed_whole.certificate_offset = 0x2000;
  signed_whole.certificate_size = 0x180;
  file = testing::Concat(Pe(signed_whole, 0x1000), Pe(TwoSections(), 0x1180));
  facts = Facts(file, {0, 0x1000});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].size, 0x1000u);
  EXPECT_EQ(facts[0].is_signed, true);
  ASSERT_TRUE(facts[0].certificate_table.has_value());
  const CertificateTable& table = *facts[0].certificate_table;
  EXPECT_EQ(table.owner, CertificateOwner::kFile);
  EXPECT_EQ(table.offset, 0x2000u);
  EXPECT_EQ(table.size, 0x180u);
  EXPECT_EQ(table.covered_begin, 0u);
  EXPECT_EQ(table.covered_end, 0x2180u) << "a signature covers the image and all after it";
  // The checksum is 64 bytes into the optional header. It and the certificate directory entry,
  // number 4 of 8 bytes each, are the fields an Authenticode hash leaves out, so their exact
  // places matter.
  EXPECT_EQ(table.checksum_offset, 0x80u + 24 + 64);
  EXPECT_EQ(table.directory_offset, 0x80u + 24 + 112 + 4 * 8);
  EXPECT_EQ(facts[1].placement, Placement::kAppended);
  EXPECT_EQ(facts[1].size, 0x1000u);
  EXPECT_EQ(facts[1].overlay, 0x180u);
  // The bytes of the table follow the second program, but its own header has no entry for them, so
  // to it they are plain overlay.
  EXPECT_FALSE(facts[1].certificate_table.has_value());

  // A signed program joined after a stub, with data after it: its own table, at offsets from
  // its start, and the fields' places in the file.
  CraftedPe signed_own = TwoSections();
  signed_own.certificate_offset = 0x1000;
  signed_own.certificate_size = 0x100;
  file = testing::Concat(Pe(TwoSections(), 0x1000),
                         testing::Concat(Pe(signed_own, 0x1100), testing::Filler(0x40, 5)));
  facts = Facts(file, {0, 0x1000});
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[1].size, 0x1100u);
  EXPECT_EQ(facts[1].overlay, 0x40u);
  ASSERT_TRUE(facts[1].certificate_table.has_value());
  EXPECT_EQ(facts[1].certificate_table->owner, CertificateOwner::kImage);
  // The header says 0x1000, counted from the program's own start at 0x1000; the facts give the
  // place in the file, 0x2000.
  EXPECT_EQ(facts[1].certificate_table->offset, 0x2000u);
  // The stub in front is not covered: the range begins at the program's own first byte.
  EXPECT_EQ(facts[1].certificate_table->covered_begin, 0x1000u);
  EXPECT_EQ(facts[1].certificate_table->covered_end, 0x2100u);
  EXPECT_EQ(facts[1].certificate_table->checksum_offset, 0x1000u + 0x80 + 24 + 64);
}

TEST(ImageFactsTest, LongSectionTablesCostAtMostTheFilesLengthBesidesTheWindows) {
  // Headers every 512 bytes, each claiming 65,535 sections that the file holds: read whole,
  // each would cost 2.6 MB.
  CraftedPe crafted;
  crafted.section_count = 65535;
  const Bytes one = Pe(crafted, 512);
  Bytes file;
  std::vector<std::uint64_t> offsets;
  for (int k = 0; k < 64; ++k) {
    offsets.push_back(file.size());
    file.insert(file.end(), one.begin(), one.end());
  }
  // The last header, at 63 * 512, has its table end at 0x287F60. All 64 tables thus fit in the
  // file, and a missing size can only come from the limit on reading.
  file.resize(0x300000, 0);
  const std::vector<ImageFacts> facts = Facts(file, offsets, file.size());  // checks the reads
  ASSERT_EQ(facts.size(), offsets.size());
  // Only that there is a size is checked: the first table runs over the headers after it, so its
  // rows hold their bytes.
  EXPECT_TRUE(facts[0].size.has_value()) << "the first table is read";
  EXPECT_FALSE(facts[63].size.has_value()) << "the file's budget is spent by then";
  // A table left unread is not a cut one: the size is unknown, but the file does hold the bytes.
  EXPECT_FALSE(facts[63].truncated);
}

TEST(ImageFactsTest, HeadersAtOrPastTheEndAndGarbageOffsetsAreHarmless) {
  const Bytes file = Pe(TwoSections(), 0x1000);
  // Five offsets, out of order and with one repeat. The results are for 0, 0x10, 0xFF0 and 0x2000,
  // in that order.
  const std::vector<ImageFacts> facts = Facts(file, {0x2000, 0xFF0, 0x10, 0x10, 0});
  ASSERT_EQ(facts.size(), 4u) << "sorted, the repeat dropped";
  EXPECT_EQ(facts[1].offset, 0x10u);
  EXPECT_EQ(facts[1].format, ImageFormat::kOther);
  // Offset 0x10 lies within the first image's 0x1000 bytes; being no known format does not change
  // where it is placed.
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
  // The table takes 120,000 bytes, so with headers 512 bytes apart each one reaches over more than
  // 200 of those after it.
  crafted.section_count = 3000;
  const Bytes one = Pe(crafted, 512);
  Bytes file;
  std::vector<std::uint64_t> offsets;
  for (int k = 0; k < 2048; ++k) {
    offsets.push_back(file.size());
    file.insert(file.end(), one.begin(), one.end());
  }
  // No table_bytes are given, so the bound is the length of the file, 1 MiB, plus the small reads
  // of 2048 headers.
  const std::vector<ImageFacts> facts = Facts(file, offsets);  // checks the bytes read
  ASSERT_EQ(facts.size(), offsets.size());
  EXPECT_EQ(facts[0].format, ImageFormat::kPe32Plus);
  EXPECT_EQ(facts[100].format, ImageFormat::kPe32Plus);
  EXPECT_EQ(facts[100].placement, Placement::kInside) << "its section table covers the next";
}

Sha256Digest DigestOf(const Bytes& bytes, std::uint64_t begin, std::uint64_t end) {
  // The reference for the tests below: one plain hash over bytes already in memory. It needs begin
  // <= end <= the size, since the length is a subtraction of unsigned numbers; equal ends give the
  // hash of no bytes.
  Sha256 hash;
  hash.Update(bytes.data() + begin, static_cast<std::size_t>(end - begin));
  return hash.Finish();
}

// The images of the file at path, read in blocks of block_size.
SystemError ReadImages(FileSystem& file_system, const NativeString& path, std::uint64_t length,
                       const std::vector<std::uint64_t>& offsets, FileImages* images,
                       std::size_t block_size = kBlockSize) {
  // A new buffer for each call, so a test can pick the block size and no bytes are left over from
  // an earlier call.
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
  // Blocks of 1 byte put a block edge at every range edge, 7 makes edges fall inside blocks, and
  // 4096 splits the 5000 bytes into a full block and a rest of 904.
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kBlockSize}) {
    std::unique_ptr<ReadableFile> readable;
    ASSERT_TRUE(memory.OpenForReading(kPath, &readable).ok());
    Sha256Digest whole{};
    std::vector<Sha256Digest> digests;
    BlockBuffer buffer(block);
    ASSERT_TRUE(HashRanges(*readable, file.size(), ranges, &whole, &digests, buffer).ok());
    EXPECT_EQ(whole, DigestOf(file, 0, file.size())) << block;
    // One digest for each range in the order given, with the repeated {0, 2500} answered twice.
    ASSERT_EQ(digests.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const std::uint64_t end = std::min<std::uint64_t>(ranges[i].end, file.size());
      // Ranges are cut to the file, the end first: {4000, 9000} becomes 4000 to 5000, and {6000,
      // 7000} becomes 5000 to 5000, which is empty. Without the second cut, begin would lie past
      // end.
      const std::uint64_t begin = std::min(ranges[i].begin, end);
      EXPECT_EQ(digests[i], DigestOf(file, begin, end)) << "range " << i << ", block " << block;
    }
  }
}

TEST(FileImagesTest, FileThatChangedOrFailsIsAnErrorNotFacts) {
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = Pe(TwoSections(), 0x1000);
  FileImages images;
  // One byte more than the file holds: the length comes from an earlier scan, so a shorter file
  // has changed since and gives an error.
  EXPECT_EQ(ReadImages(memory, kPath, 0x1001, {0}, &images).kind, ErrorKind::kOther);
  EXPECT_TRUE(images.images.empty());
  // Grown since its scan: the facts and hashes of the bytes scanned.
  ASSERT_TRUE(ReadImages(memory, kPath, 0xE00, {0}, &images).ok());
  // The file itself is complete at 0x1000, but only the 0xE00 bytes asked for count, and its
  // sections end past those.
  EXPECT_TRUE(images.images[0].truncated);
  Sha256 first;
  first.Update(memory.files[kPath].bytes.data(), 0xE00);
  EXPECT_EQ(images.sha256, first.Finish());
  memory.files[kPath].fail_reads_from = 0xF00;
  const SystemError failed = ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100);
  // The file system's own message must come through unchanged, not a general one.
  EXPECT_EQ(failed.message, "injected read failure");
  memory.files[kPath].fail_reads_from.reset();
  // The file gets shorter while it is being read. With blocks of 0x100, the 0x1000 bytes take well
  // over two reads, so a length check at the start alone would miss it.
  memory.files[kPath].shrink_after_reads = 2;
  EXPECT_EQ(ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100).kind, ErrorKind::kOther);
  EXPECT_EQ(ReadImages(memory, VERIDUNE_NATIVE("missing"), 1, {0}, &images).kind,
            ErrorKind::kNotFound);

  // The bytes and the switch are both put back, so the last call reads a complete file with no
  // fault set.
  memory.files[kPath].bytes = Pe(TwoSections(), 0x1000);
  memory.files[kPath].shrink_after_reads.reset();
  ASSERT_TRUE(ReadImages(memory, kPath, 0x1000, {0}, &images, 0x100).ok());
  // images was filled by an earlier call too; one entry shows that results are replaced and not
  // added to.
  ASSERT_EQ(images.images.size(), 1u);
  EXPECT_EQ(images.image_sha256[0], images.sha256) << "one image filling the file";
}

TEST(FileImagesTest, TheScansOpenFileGivesTheSameFactsHashesAndFailuresAtAnyBlockSize) {
  const Bytes file = testing::Concat(Pe(TwoSections(), 0x1000), Pe(TwoSections(), 0x1200));
  const std::vector<std::uint64_t> offsets = {0, 0x1000};
  testing::MemoryFileSystem memory;
  memory.files[kPath].bytes = file;
  // Opens the file and uses the overload that takes the open file, not a path. Each call gets a
  // new handle and buffer, so the calls share nothing but the stored file.
  const auto read = [&](std::uint64_t length, std::size_t block, FileImages* images) {
    std::unique_ptr<ReadableFile> open;
    EXPECT_TRUE(memory.OpenForReading(kPath, &open).ok());
    BlockBuffer buffer(block);
    return ReadFileImages(*open, length, offsets, images, buffer);
  };
  // Many blocks, one block exactly as long as the file, and the default size: the facts, hashes
  // and errors must not depend on which.
  for (const std::size_t block : {std::size_t{0x100}, file.size(), kBlockSize}) {
    FileImages images;
    ASSERT_TRUE(read(file.size(), block, &images).ok()) << block;
    ASSERT_EQ(images.images.size(), 2u);
    EXPECT_EQ(images.images[1].size, 0x1000u) << block;
    EXPECT_EQ(images.images[1].overlay, 0x200u) << block;
    EXPECT_EQ(images.sha256, DigestOf(file, 0, file.size())) << block;
    EXPECT_EQ(images.image_sha256[0], DigestOf(file, 0, 0x1000)) << block;
    // The hash ends with the image at 0x2000 and leaves out the 0x200 bytes of overlay, though the
    // file's own hash includes them.
    EXPECT_EQ(images.image_sha256[1], DigestOf(file, 0x1000, 0x2000)) << "its extent: " << block;

    EXPECT_EQ(read(file.size() + 1, block, &images).kind, ErrorKind::kOther)
        << "the file ends before the length its scan read: " << block;
    // The fault lies in the second image, past the whole of the first, and still the call fails as
    // a whole.
    memory.files[kPath].fail_reads_from = 0x1100;
    EXPECT_EQ(read(file.size(), block, &images).message, "injected read failure") << block;
    // Must be cleared before the next block size, whose first read has to succeed.
    memory.files[kPath].fail_reads_from.reset();
  }
}

}  // namespace
}  // namespace veridune
