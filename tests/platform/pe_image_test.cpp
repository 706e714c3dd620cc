/*
 * Checks the PE reader against images built in memory, so no real executable is needed. Build
 * turns a Headers value into file bytes, ReadPeImage parses them back, and MissingProtections
 * judges the result. The default Headers must yield no finding at all, because each parameterised
 * case applies one change to it and expects exactly one finding. The remaining tests damage the
 * built bytes themselves, by cutting them short or spoiling the signature, and expect a refusal
 * with a reason.
 */
#include "tests/platform/pe_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "detect/pe_layout.h"

namespace veridune::testing {
namespace {

// The headers of an image as our build makes them, ready to be weakened one way at a time.
struct Headers {
  bool pe32_plus = true;
  std::uint16_t file_characteristics = 0x0022;  // executable, large address aware
  std::uint16_t dll_characteristics = kHighEntropyVa | kDynamicBase | kNxCompat;
  // Matches the .reloc section below exactly, in address and size, so the table counts as placed.
  PeDirectory relocations = {0x3000, 0x40};
  // The zeros are raw size and raw offset: these sections have no bytes in the file, and Build
  // does not write those two fields. The flags make .text executable but not writable, and .data
  // writable but not executable.
  std::vector<PeSection> sections = {{".text", 0x1000, 0x800, 0, 0, 0x60000020},
                                     {".data", 0x2000, 0x200, 0, 0, 0xC0000040},
                                     {".reloc", 0x3000, 0x40, 0, 0, 0x42000040}};
  // The upper-case name also shows that the comparison with the list of system DLLs ignores case.
  std::vector<std::string> imports = {"KERNEL32.dll", "msvcrt.dll"};
};

// Differs from the file offset below, so reading the imports works only if addresses are
// translated through the section table. It must not overlap a section in Headers.
constexpr std::uint32_t kImportsAt = 0x4000;  // the address of the section that holds them
// Must lie beyond the end of the section table, or the descriptors would overwrite it.
constexpr std::size_t kImportsRaw = 0x400;    // its place in the file

std::vector<std::uint8_t> Build(const Headers& h) {
  namespace coff = pe::coff;
  namespace optional_header = pe::optional_header;
  namespace directory = pe::directory;
  namespace section = pe::section;
  constexpr std::size_t kSignatureAt = 0x80;
  std::vector<std::uint8_t> bytes(kSignatureAt);
  // Writes the low n bytes of value, lowest first, so 0x14C in two bytes becomes 4C 01. The vector
  // grows as needed and new bytes are zero, so any field not written reads as zero.
  const auto put = [&](std::size_t at, std::uint64_t value, int n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(pe::kDosMagic, pe::kDosMagicValue, 2);
  put(pe::kNewHeaderOffset, kSignatureAt, 4);
  put(kSignatureAt, pe::kPeSignature, 4);
  const std::size_t at_coff = kSignatureAt + pe::kSignatureSize;
  const std::size_t directories =
      h.pe32_plus ? optional_header::kPe32PlusDirectories : optional_header::kPe32Directories;
  // The reader finds the section table by this size, so it must count the full set of directory
  // entries, including those left zero.
  const std::size_t optional_size = directories + directory::kMostEntries * directory::kEntrySize;
  put(at_coff + coff::kMachine, h.pe32_plus ? 0x8664 : 0x14C, 2);
  // One more than h.sections, for the import section appended after them.
  put(at_coff + coff::kNumberOfSections, h.sections.size() + 1, 2);
  put(at_coff + coff::kSizeOfOptionalHeader, optional_size, 2);
  put(at_coff + coff::kCharacteristics, h.file_characteristics, 2);
  const std::size_t optional = at_coff + coff::kSize;
  put(optional + optional_header::kMagic,
      h.pe32_plus ? optional_header::kPe32PlusMagic : optional_header::kPe32Magic, 2);
  put(optional + optional_header::kDllCharacteristics, h.dll_characteristics, 2);
  put(optional + directories - optional_header::kNumberOfRvaAndSizesBefore, directory::kMostEntries,
      4);
  const auto put_directory = [&](int index, std::uint32_t address, std::uint64_t size) {
    const std::size_t entry = optional + directories + directory::kEntrySize * index;
    put(entry + directory::kAddress, address, 4);
    put(entry + directory::kSize, size, 4);
  };
  // The extra 20 bytes are the empty descriptor that ends the table: two imports take 60 bytes, so
  // the first name starts at 0x43C in the file.
  const std::size_t descriptors = 20 * (h.imports.size() + 1);
  put_directory(directory::kImport, kImportsAt, descriptors);
  put_directory(directory::kBaseRelocation, h.relocations.rva, h.relocations.size);
  std::size_t at = optional + optional_size;
  for (const PeSection& s : h.sections) {
    // The field holds 8 bytes; a longer name would spill into the virtual size.
    for (std::size_t k = 0; k < s.name.size(); ++k) put(at + section::kName + k, s.name[k], 1);
    put(at + section::kVirtualSize, s.virtual_size, 4);
    put(at + section::kVirtualAddress, s.virtual_address, 4);
    put(at + section::kCharacteristics, s.characteristics, 4);
    at += section::kEntrySize;
  }
  // The import section: descriptors, an empty one, then the names.
  std::size_t names = kImportsRaw + descriptors;
  for (std::size_t i = 0; i < h.imports.size(); ++i) {
    // Only the name's address is filled in, as ReadImports uses nothing else of a descriptor. By
    // default the first name is at 0x4000 + 0x3C = 0x403C, and the second 13 bytes later, after
    // the 12 letters of KERNEL32.dll and its zero.
    put(kImportsRaw + 20 * i + 12, kImportsAt + (names - kImportsRaw), 4);
    for (const char c : h.imports[i]) put(names++, static_cast<std::uint8_t>(c), 1);
    put(names++, 0, 1);
  }
  if (bytes.size() < names) bytes.resize(names);  // the empty descriptor, when no name follows
  const std::size_t raw_size = names - kImportsRaw;
  // After the loop, at points to the entry that the extra section count reserved. The low byte,
  // the dot, is written first, and the two zero bytes at the top end the name.
  put(at + pe::section::kName, std::uint64_t{0x61746164692E}, 8);  // ".idata"
  put(at + pe::section::kVirtualSize, raw_size, 4);
  put(at + pe::section::kVirtualAddress, kImportsAt, 4);
  put(at + pe::section::kSizeOfRawData, raw_size, 4);
  put(at + pe::section::kPointerToRawData, kImportsRaw, 4);
  put(at + pe::section::kCharacteristics, 0xC0000040, 4);
  return bytes;
}

TEST(PeImageTest, ReadsTheHeadersOfAHardenedImage) {
  std::string error;
  const std::optional<PeImage> image = ReadPeImage(Build(Headers()), &error);
  // Stops the test here on failure, since the lines below dereference the image.
  ASSERT_TRUE(image) << error;
  EXPECT_TRUE(image->pe32_plus);
  EXPECT_EQ(image->dll_characteristics, kHighEntropyVa | kDynamicBase | kNxCompat);
  // The three sections of Headers and the appended import section.
  ASSERT_EQ(image->sections.size(), 4u);
  EXPECT_EQ(image->sections[2].name, ".reloc");
  EXPECT_EQ(image->imported_dlls, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
  EXPECT_EQ(image->directories.at(pe::directory::kBaseRelocation).rva, 0x3000u);
  EXPECT_EQ(MissingProtections(*image), std::vector<std::string>{});
}

// One case: apply changes the default headers, and missing is the exact text of the finding
// expected. The name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct Weakening {
  const char* name;
  std::function<void(Headers&)> apply;
  std::string missing;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Weakening& w, std::ostream* out) { *out << w.name; }

class PeWeakeningTest : public ::testing::TestWithParam<Weakening> {};

TEST_P(PeWeakeningTest, IsReportedAsTheOneMissingProtection) {
  Headers headers;
  GetParam().apply(headers);
  std::string error;
  const std::optional<PeImage> image = ReadPeImage(Build(headers), &error);
  ASSERT_TRUE(image) << error;
  // Comparing the whole list also proves that the change triggers no second finding.
  EXPECT_EQ(MissingProtections(*image), std::vector<std::string>{GetParam().missing});
}

// The two relocation cases reach the same message by different routes: one empties the directory
// entry though .reloc remains, the other moves the table to 0x9000, past the end of every section.
INSTANTIATE_TEST_SUITE_P(
    Weakenings, PeWeakeningTest,
    ::testing::Values(
        Weakening{"NoAslr", [](Headers& h) { h.dll_characteristics &= ~kDynamicBase; },
                  "no DYNAMIC_BASE (ASLR)"},
        Weakening{"NoHighEntropy", [](Headers& h) { h.dll_characteristics &= ~kHighEntropyVa; },
                  "no HIGH_ENTROPY_VA"},
        Weakening{"NoDep", [](Headers& h) { h.dll_characteristics &= ~kNxCompat; },
                  "no NX_COMPAT (DEP)"},
        Weakening{"RelocationsStripped",
                  [](Headers& h) { h.file_characteristics |= kFileRelocsStripped; },
                  "relocations stripped"},
        Weakening{"NoRelocationTable", [](Headers& h) { h.relocations = {}; },
                  "no base relocation table, so no real ASLR"},
        Weakening{"RelocationTableOutsideTheSections",
                  [](Headers& h) { h.relocations.rva = 0x9000; },
                  "no base relocation table, so no real ASLR"},
        Weakening{"WritableCode",
                  [](Headers& h) { h.sections[0].characteristics |= kSectionWrite; },
                  "section .text is writable and executable"},
        Weakening{"ImportOfADllThatIsSearchedFor",
                  [](Headers& h) { h.imports.push_back("VERSION.dll"); },
                  "imports VERSION.dll, which a planted copy beside it would replace"},
        Weakening{"ThirtyTwoBit", [](Headers& h) { h.pe32_plus = false; }, "not a 64-bit image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeImageTest, RefusesAnImageCutShortAnywhereInItsHeadersOrImports) {
  const std::vector<std::uint8_t> whole = Build(Headers());
  // Tries each proper prefix, from the empty file up. The last byte of the whole image is the zero
  // that ends msvcrt.dll, so losing just that one must be refused too.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    std::string error;
    EXPECT_FALSE(ReadPeImage({whole.begin(), whole.begin() + length}, &error)) << length;
    EXPECT_FALSE(error.empty()) << length;
  }
}

TEST(PeImageTest, RefusesAFileWithoutAPeSignature) {
  std::vector<std::uint8_t> bytes = Build(Headers());
  // The signature starts at 0x80, so this spoils its second byte. The DOS header stays intact,
  // which makes the signature check the one that must fail.
  bytes[0x81] = 'X';
  std::string error;
  EXPECT_FALSE(ReadPeImage(bytes, &error));
  EXPECT_EQ(error, "no PE signature");
}

}  // namespace
}  // namespace veridune::testing
