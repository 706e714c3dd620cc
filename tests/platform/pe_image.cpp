#include "tests/platform/pe_image.h"

namespace veridune::testing {
namespace {

class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return at + n <= bytes_.size(); }
  std::uint32_t Read(std::uint64_t at, int n) const {  // little-endian, n <= 4
    std::uint32_t value = 0;
    for (int i = n - 1; i >= 0; --i) value = value << 8 | bytes_[at + i];
    return value;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

std::optional<PeImage> Fail(std::string* error, const char* why) {
  *error = why;
  return std::nullopt;
}

// The file offset of a virtual address, if a section's raw data holds it.
std::optional<std::uint64_t> FileOffset(const PeImage& image, std::uint32_t rva) {
  for (const PeSection& s : image.sections) {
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
  if (image.directories.size() <= kImportDirectory) return true;
  const PeDirectory imports = image.directories[kImportDirectory];
  if (imports.size == 0) return true;
  const std::optional<std::uint64_t> table = FileOffset(image, imports.rva);
  if (!table) return false;
  for (std::uint64_t at = *table;; at += 20) {
    if (!in.Has(at, 20)) return false;
    const std::uint32_t name_rva = in.Read(at + 12, 4);
    if (name_rva == 0) return true;
    std::optional<std::uint64_t> name = FileOffset(image, name_rva);
    if (!name) return false;
    std::string dll;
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
  static const char* const kSafe[] = {
      "advapi32.dll", "comdlg32.dll", "gdi32.dll",   "imagehlp.dll", "imm32.dll",   "kernel32.dll",
      "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",   "oleaut32.dll",
      "psapi.dll",    "rpcrt4.dll",   "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
      "user32.dll",   "wldap32.dll",  "ws2_32.dll",  "comctl32.dll"};
  const std::string name = Lowercase(dll);
  if (name.rfind("api-ms-win-", 0) == 0 || name.rfind("ext-ms-win-", 0) == 0) return true;
  for (const char* safe : kSafe) {
    if (name == safe) return true;
  }
  return false;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::vector<std::uint8_t>& bytes, std::string* error) {
  const Cursor in(bytes);
  if (!in.Has(0, 64) || in.Read(0, 2) != 0x5A4D) return Fail(error, "no MZ header");
  const std::uint64_t pe = in.Read(60, 4);
  if (!in.Has(pe, 24) || in.Read(pe, 4) != 0x4550) return Fail(error, "no PE signature");
  const std::uint64_t coff = pe + 4;
  const std::uint32_t section_count = in.Read(coff + 2, 2);
  const std::uint32_t optional_size = in.Read(coff + 16, 2);
  PeImage image;
  image.file_characteristics = static_cast<std::uint16_t>(in.Read(coff + 18, 2));

  const std::uint64_t optional = coff + 20;
  if (!in.Has(optional, optional_size) || optional_size < 2) {
    return Fail(error, "the optional header is cut short");
  }
  const std::uint32_t magic = in.Read(optional, 2);
  if (magic != 0x10B && magic != 0x20B) return Fail(error, "unknown optional header magic");
  image.pe32_plus = magic == 0x20B;
  const std::uint64_t count_at = image.pe32_plus ? 108 : 92;
  if (optional_size < count_at + 4) return Fail(error, "the optional header is cut short");
  image.dll_characteristics = static_cast<std::uint16_t>(in.Read(optional + 70, 2));
  const std::uint64_t directory_count = in.Read(optional + count_at, 4);
  if (optional_size < count_at + 4 + 8 * directory_count) {
    return Fail(error, "the data directories are cut short");
  }
  for (std::uint64_t i = 0; i < directory_count; ++i) {
    const std::uint64_t at = optional + count_at + 4 + 8 * i;
    image.directories.push_back({in.Read(at, 4), in.Read(at + 4, 4)});
  }

  const std::uint64_t sections = optional + optional_size;
  if (!in.Has(sections, 40ull * section_count))
    return Fail(error, "the section table is cut short");
  for (std::uint64_t i = 0; i < section_count; ++i) {
    const std::uint64_t at = sections + 40 * i;
    PeSection section;
    for (int k = 0; k < 8 && bytes[at + k] != 0; ++k)
      section.name += static_cast<char>(bytes[at + k]);
    section.virtual_size = in.Read(at + 8, 4);
    section.virtual_address = in.Read(at + 12, 4);
    section.raw_size = in.Read(at + 16, 4);
    section.raw_offset = in.Read(at + 20, 4);
    section.characteristics = in.Read(at + 36, 4);
    image.sections.push_back(section);
  }
  if (!ReadImports(bytes, image)) return Fail(error, "the import directory is cut short");
  return image;
}

std::vector<std::string> MissingProtections(const PeImage& image) {
  std::vector<std::string> missing;
  if (!image.pe32_plus) missing.push_back("not a 64-bit image");
  if (!(image.dll_characteristics & kDynamicBase)) missing.push_back("no DYNAMIC_BASE (ASLR)");
  if (!(image.dll_characteristics & kHighEntropyVa)) missing.push_back("no HIGH_ENTROPY_VA");
  if (!(image.dll_characteristics & kNxCompat)) missing.push_back("no NX_COMPAT (DEP)");
  if (image.file_characteristics & kFileRelocsStripped) missing.push_back("relocations stripped");

  const PeDirectory relocations = image.directories.size() > kBaseRelocationDirectory
                                      ? image.directories[kBaseRelocationDirectory]
                                      : PeDirectory{};
  bool relocations_placed = false;
  for (const PeSection& section : image.sections) {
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
