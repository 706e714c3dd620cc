/*
 * Lays PE and NE headers over filler bytes, field by field, through PutLe, which drops whatever
 * falls past the end. BuildPe does the main work from a CraftedPe and writes inconsistent values
 * as given; the other PE builders fill in a CraftedPe and call it. Later writes win where fields
 * overlap, so the order of the steps in BuildPe is part of the result.
 */
#include "tests/support/pe_builder.h"

#include <algorithm>

#include "detect/pe_layout.h"

namespace veridune::testing {

// The lowest byte goes first: 0x1234 in 2 bytes becomes 34 12. Each byte is checked by itself, so
// a field across the end is written in part.
void PutLe(Bytes& bytes, std::uint64_t at, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    if (at + k < bytes.size()) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
}

Bytes BuildPe(const CraftedPe& crafted, std::size_t file_size) {
  namespace coff = pe::coff;
  namespace optional_header = pe::optional_header;
  namespace directory = pe::directory;
  Bytes bytes = Filler(file_size);
  PlaceHeader(bytes, 0, crafted.pe_offset);
  const std::uint64_t at_coff = std::uint64_t{crafted.pe_offset} + pe::kSignatureSize;
  const std::uint64_t directories =
      crafted.pe32_plus ? optional_header::kPe32PlusDirectories : optional_header::kPe32Directories;
  // By default the fixed fields and all 16 directories: 112 + 8 * 16 = 240 bytes for PE32+, 96 +
  // 128 = 224 for PE32.
  const std::uint16_t optional_size =
      crafted.optional_size.value_or(directories + directory::kEntrySize * directory::kMostEntries);
  PutLe(bytes, at_coff + coff::kMachine, crafted.machine, 2);
  // An explicit section_count changes this field and the empty entries below, but every listed
  // section is still written.
  PutLe(bytes, at_coff + coff::kNumberOfSections,
        crafted.section_count.value_or(crafted.sections.size()), 2);
  PutLe(bytes, at_coff + coff::kTimeDateStamp, crafted.timestamp, 4);
  PutLe(bytes, at_coff + coff::kPointerToSymbolTable, crafted.symbols, 4);
  PutLe(bytes, at_coff + coff::kNumberOfSymbols, crafted.symbol_count, 4);
  PutLe(bytes, at_coff + coff::kSizeOfOptionalHeader, optional_size, 2);
  PutLe(bytes, at_coff + coff::kCharacteristics, crafted.characteristics, 2);
  const std::uint64_t optional = at_coff + coff::kSize;
  // Every field at its fixed place; a short SizeOfOptionalHeader puts the section table over
  // the last of them, as in a folded header.
  const auto put = [&](std::uint64_t at, std::uint64_t value, int size) {
    PutLe(bytes, optional + at, value, size);
  };
  const auto put_directory = [&](int index, std::uint32_t address, std::uint32_t size) {
    const std::uint64_t entry = directories + directory::kEntrySize * index;
    put(entry + directory::kAddress, address, 4);
    put(entry + directory::kSize, size, 4);
  };
  put(optional_header::kMagic,
      crafted.pe32_plus ? optional_header::kPe32PlusMagic : optional_header::kPe32Magic, 2);
  put(optional_header::kSectionAlignment, crafted.section_alignment, 4);
  put(optional_header::kFileAlignment, crafted.file_alignment, 4);
  put(optional_header::kSizeOfHeaders, crafted.headers_size, 4);
  put(optional_header::kSubsystem, crafted.subsystem, 2);
  put(optional_header::kDllCharacteristics, crafted.dll_characteristics, 2);
  put(directories - optional_header::kNumberOfRvaAndSizesBefore, crafted.directory_count, 4);
  // Clears the filler from every slot before three are set, whatever directory_count says;
  // otherwise unused directories would hold stray addresses.
  for (std::uint32_t k = 0; k < directory::kMostEntries; ++k) put_directory(k, 0, 0);
  put_directory(directory::kImport, crafted.import_address, crafted.import_size);
  put_directory(directory::kCertificate, crafted.certificate_offset, crafted.certificate_size);
  put_directory(directory::kClr, crafted.clr_address, crafted.clr_size);
  // Follows the stated size, not the fields really written, so a small optional_size pulls the
  // table up over them.
  const std::uint64_t table = optional + optional_size;
  // Entries beyond those listed are empty sections.
  const std::uint64_t table_end = std::min<std::uint64_t>(
      table + pe::section::kEntrySize * crafted.section_count.value_or(crafted.sections.size()),
      bytes.size());
  for (std::uint64_t at = table + pe::section::kEntrySize * crafted.sections.size(); at < table_end;
       ++at) {
    bytes[at] = 0;
  }
  for (std::size_t k = 0; k < crafted.sections.size(); ++k) {
    const std::uint64_t entry = table + pe::section::kEntrySize * k;
    PutLe(bytes, entry + pe::section::kName, 0x7865742E, 4);  // ".tex"
    PutLe(bytes, entry + pe::section::kName + 4, 0x74, 4);
    PutLe(bytes, entry + pe::section::kVirtualSize, crafted.sections[k].virtual_size, 4);
    PutLe(bytes, entry + pe::section::kVirtualAddress, crafted.sections[k].virtual_address, 4);
    PutLe(bytes, entry + pe::section::kSizeOfRawData, crafted.sections[k].raw_size, 4);
    PutLe(bytes, entry + pe::section::kPointerToRawData, crafted.sections[k].raw_pointer, 4);
  }
  return bytes;
}

// For size 0x1000 the section takes 0xC00 bytes from 0x400 and ends at 0x1000. A size under 0x400
// would wrap the subtraction.
Bytes BuildProgram(std::size_t size, bool library) {
  CraftedPe pe;
  pe.sections = {{0x400, static_cast<std::uint32_t>(size - 0x400)}};
  if (library) pe.characteristics |= 0x2000;
  return BuildPe(pe, size);
}

// The length field counts the 8-byte header and the blob without padding, while the directory's
// size includes it: a blob of 5 bytes gives 13 and 16. BuildPe makes exactly table bytes, so the
// appended entry lands at the offset the directory names.
Bytes SignedProgram(const Bytes& blob, std::uint32_t section_size) {
  const std::uint32_t table = 0x400 + section_size;
  Bytes entry(8);
  PutLe(entry, 0, 8 + blob.size(), 4);
  PutLe(entry, 4, 0x0200, 2);
  PutLe(entry, 6, 2, 2);
  entry.insert(entry.end(), blob.begin(), blob.end());
  entry.resize((entry.size() + 7) / 8 * 8, 0);
  Bytes bytes = BuildPe({.sections = {{0x400, section_size}},
                         .certificate_offset = table,
                         .certificate_size = static_cast<std::uint32_t>(entry.size())},
                        table);
  bytes.insert(bytes.end(), entry.begin(), entry.end());
  return bytes;
}

// The section table starts at 0x80 + 4 + 20 + 224 = 0x178 and its 40-byte entry ends at 0x1A0, so
// the certificate range 0x180 to 0x190 lies within it.
Bytes BuildTableInSectionTable() {
  CraftedPe crafted;
  crafted.pe32_plus = false;
  crafted.headers_size = 0x100;
  crafted.sections = {{0x200, 0x200}};
  crafted.certificate_offset = 0x180;
  crafted.certificate_size = 0x10;
  return BuildPe(crafted, 0x400);
}

// Apart from the signature and these two fields the NE header stays filler, so tests can rely on
// no other field of it.
Bytes BuildNe(std::uint16_t flags, std::uint8_t target, std::size_t file_size) {
  constexpr std::uint64_t kAt = 0x80;
  Bytes bytes = Filler(file_size);
  PlaceHeader(bytes, 0, kAt, kNe);
  PutLe(bytes, kAt + pe::ne::kFlags, flags, 2);
  PutLe(bytes, kAt + pe::ne::kTargetSystem, target, 1);
  return bytes;
}

}  // namespace veridune::testing
