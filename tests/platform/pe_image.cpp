/*
 * Turns the bytes of a PE file into a PeImage and lists the loader protections that image lacks.
 * ReadPeImage walks the headers in file order, from the DOS header to the section table, and tests
 * each range with Cursor::Has before reading it, because Read makes no check of its own.
 * ReadImports runs last, since it needs the directories and sections already stored in the image
 * to turn addresses into file offsets. MissingProtections then works from the filled PeImage
 * alone, not from the bytes.
 */
#include "tests/platform/pe_image.h"

#include "detect/pe_layout.h"

namespace veridune::testing {
namespace {

class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // The sum is 64-bit, so an offset built from the file's 32-bit fields cannot wrap round and
  // pass. A range that ends exactly at the last byte fits.
  bool Has(std::uint64_t at, std::uint64_t n) const { return at + n <= bytes_.size(); }
  // The caller must have checked the range with Has. Starting at the highest byte, each step
  // shifts in the next lower one, so the bytes 4D 5A give 0x5A4D.
  std::uint32_t Read(std::uint64_t at, int n) const {  // little-endian, n <= 4
    std::uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = value << 8 | bytes_[at + i];
    return value;
  }

 private:
  // Held by reference, so the vector must outlive the cursor.
  const std::vector<std::uint8_t>& bytes_;
};

// Lets a reader refuse in one statement. error must point to a string; a successful read leaves it
// untouched.
std::optional<PeImage> Fail(std::string* error, const char* why) {
  *error = why;
  return std::nullopt;
}

// The file offset of a virtual address, if a section's raw data holds it.
std::optional<std::uint64_t> FileOffset(const PeImage& image, std::uint32_t rva) {
  for (const PeSection& s : image.sections) {
    // The first comparison keeps the unsigned subtraction from wrapping. The limit is raw_size,
    // not virtual_size, because a section's zero-filled tail has no bytes in the file. With a
    // section at 0x4000 whose data starts at 0x400, address 0x403C gives offset 0x43C.
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
      return std::uint64_t{s.raw_offset} + (rva - s.virtual_address);
    }
  }
  return std::nullopt;
}

// The DLLs loaded before the first line of the program runs: those in the import directory,
// each descriptor 20 bytes, the name's address at 12, ended by an empty descriptor.
bool ReadImports(const std::vector<std::uint8_t>& bytes, PeImage& image) {
  const Cursor in(bytes);
  // Too few directories to include an import entry, or an entry of size zero, means no imports,
  // which is a success with an empty list.
  if (image.directories.size() <= pe::directory::kImport) return true;
  const PeDirectory imports = image.directories[pe::directory::kImport];
  if (imports.size == 0) return true;
  const std::optional<std::uint64_t> table = FileOffset(image, imports.rva);
  if (!table) return false;
  // The directory's size does not bound the walk: a zero name address ends it, and a table that
  // reaches the end of the file without one is refused.
  for (std::uint64_t at = *table;; at += 20) {
    if (!in.Has(at, 20)) return false;
    const std::uint32_t name_rva = in.Read(at + 12, 4);
    if (name_rva == 0) return true;
    std::optional<std::uint64_t> name = FileOffset(image, name_rva);
    if (!name) return false;
    std::string dll;
    // Has is asked before the byte is read, so a name that runs to the end of the file stops
    // there.
    for (; in.Has(*name, 1) && bytes[*name] != 0; ++*name) dll += static_cast<char>(bytes[*name]);
    if (!in.Has(*name, 1)) return false;  // no terminating zero
    image.imported_dlls.push_back(dll);
  }
}

std::string Lowercase(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// Loaded only from the system folder whatever the search order: the Known DLLs that Windows 7
// to 11 all list, and API sets. comctl32 is not among them, but the window's manifest binds it
// to the side-by-side common controls.
bool LoadedOnlyFromTheSystem(const std::string& dll) {
  // Entries must be lower case and carry the extension, because the lowered name is compared
  // exactly: KERNEL32.dll matches, VERSION.dll does not.
  static const char* const kSafe[] = {
      "advapi32.dll", "comdlg32.dll", "gdi32.dll",   "imagehlp.dll", "imm32.dll",   "kernel32.dll",
      "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",   "oleaut32.dll",
      "psapi.dll",    "rpcrt4.dll",   "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
      "user32.dll",   "wldap32.dll",  "ws2_32.dll",  "comctl32.dll"};
  const std::string name = Lowercase(dll);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (name.rfind("api-ms-win-", 0) == 0 || name.rfind("ext-ms-win-", 0) == 0) return true;
  for (const char* safe : kSafe) {
    if (name == safe) return true;
  }
  return false;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::vector<std::uint8_t>& bytes, std::string* error) {
  const Cursor in(bytes);
  namespace coff = pe::coff;
  namespace optional_header = pe::optional_header;
  namespace directory = pe::directory;
  namespace section_entry = pe::section;
  if (!in.Has(0, pe::kDosHeaderSize) || in.Read(pe::kDosMagic, 2) != pe::kDosMagicValue) {
    return Fail(error, "no MZ header");
  }
  const std::uint64_t signature = in.Read(pe::kNewHeaderOffset, 4);
  // The signature's offset comes from the file and may point anywhere. One check covers the
  // signature and the COFF header behind it, so the COFF reads below need none.
  if (!in.Has(signature, pe::kSignatureSize + coff::kSize) ||
      in.Read(signature, 4) != pe::kPeSignature) {
    return Fail(error, "no PE signature");
  }
  const std::uint64_t at_coff = signature + pe::kSignatureSize;
  const std::uint32_t section_count = in.Read(at_coff + coff::kNumberOfSections, 2);
  const std::uint32_t optional_size = in.Read(at_coff + coff::kSizeOfOptionalHeader, 2);
  PeImage image;
  image.file_characteristics =
      static_cast<std::uint16_t>(in.Read(at_coff + coff::kCharacteristics, 2));

  const std::uint64_t optional = at_coff + coff::kSize;
  // At least the two bytes of the magic must be present, since the magic decides which layout, and
  // so which minimum size, applies next.
  if (!in.Has(optional, optional_size) || optional_size < 2) {
    return Fail(error, "the optional header is cut short");
  }
  const std::uint32_t magic = in.Read(optional + optional_header::kMagic, 2);
  if (magic != optional_header::kPe32Magic && magic != optional_header::kPe32PlusMagic) {
    return Fail(error, "unknown optional header magic");
  }
  image.pe32_plus = magic == optional_header::kPe32PlusMagic;
  const std::uint64_t directories =
      image.pe32_plus ? optional_header::kPe32PlusDirectories : optional_header::kPe32Directories;
  // Covers the two reads that follow: the DLL characteristics and the directory count, which sits
  // just before the directories.
  if (optional_size < directories) return Fail(error, "the optional header is cut short");
  image.dll_characteristics =
      static_cast<std::uint16_t>(in.Read(optional + optional_header::kDllCharacteristics, 2));
  const std::uint64_t directory_count =
      in.Read(optional + directories - optional_header::kNumberOfRvaAndSizesBefore, 4);
  // The optional header is already known to fit in the file, so a count that passes here keeps the
  // loop and its reads inside that header.
  if (optional_size < directories + directory::kEntrySize * directory_count) {
    return Fail(error, "the data directories are cut short");
  }
  for (std::uint64_t i = 0; i < directory_count; ++i) {
    const std::uint64_t at = optional + directories + directory::kEntrySize * i;
    image.directories.push_back(
        {in.Read(at + directory::kAddress, 4), in.Read(at + directory::kSize, 4)});
  }

  // The section table begins where the declared header size ends, even if the directories stop
  // earlier.
  const std::uint64_t sections = optional + optional_size;
  if (!in.Has(sections, section_entry::kEntrySize * section_count)) {
    return Fail(error, "the section table is cut short");
  }
  for (std::uint64_t i = 0; i < section_count; ++i) {
    const std::uint64_t at = sections + section_entry::kEntrySize * i;
    PeSection section;
    // A name that fills all 8 bytes has no terminating zero, hence the limit on k.
    for (int k = 0; k < 8 && bytes[at + section_entry::kName + k] != 0; ++k) {
      section.name += static_cast<char>(bytes[at + section_entry::kName + k]);
    }
    section.virtual_size = in.Read(at + section_entry::kVirtualSize, 4);
    section.virtual_address = in.Read(at + section_entry::kVirtualAddress, 4);
    section.raw_size = in.Read(at + section_entry::kSizeOfRawData, 4);
    section.raw_offset = in.Read(at + section_entry::kPointerToRawData, 4);
    section.characteristics = in.Read(at + section_entry::kCharacteristics, 4);
    image.sections.push_back(section);
  }
  if (!ReadImports(bytes, image)) return Fail(error, "the import directory is cut short");
  return image;
}

// Findings come in a fixed order: header flags, writable and executable sections, relocations,
// then imports in descriptor order.
std::vector<std::string> MissingProtections(const PeImage& image) {
  std::vector<std::string> missing;
  if (!image.pe32_plus) missing.push_back("not a 64-bit image");
  if (!(image.dll_characteristics & kDynamicBase)) missing.push_back("no DYNAMIC_BASE (ASLR)");
  if (!(image.dll_characteristics & kHighEntropyVa)) missing.push_back("no HIGH_ENTROPY_VA");
  if (!(image.dll_characteristics & kNxCompat)) missing.push_back("no NX_COMPAT (DEP)");
  if (image.file_characteristics & kFileRelocsStripped) missing.push_back("relocations stripped");

  // An image with too few directories gets an empty entry here, whose zero size counts as having
  // no table.
  const PeDirectory relocations = image.directories.size() > pe::directory::kBaseRelocation
                                      ? image.directories[pe::directory::kBaseRelocation]
                                      : PeDirectory{};
  bool relocations_placed = false;
  for (const PeSection& section : image.sections) {
    // A single section must hold the whole table within its virtual size. A table of 0x40 bytes at
    // 0x3000 just fits a section of 0x40 bytes at 0x3000. The sums are 64-bit so that a high
    // address cannot wrap.
    relocations_placed = relocations_placed ||
                         (relocations.size != 0 && relocations.rva >= section.virtual_address &&
                          std::uint64_t{relocations.rva} + relocations.size <=
                              std::uint64_t{section.virtual_address} + section.virtual_size);
    if ((section.characteristics & kSectionExecute) && (section.characteristics & kSectionWrite)) {
      missing.push_back("section " + section.name + " is writable and executable");
    }
  }
  if (!relocations_placed) missing.push_back("no base relocation table, so no real ASLR");
  for (const std::string& dll : image.imported_dlls) {
    if (!LoadedOnlyFromTheSystem(dll)) {
      missing.push_back("imports " + dll + ", which a planted copy beside it would replace");
    }
  }
  return missing;
}

}  // namespace veridune::testing
