// Crafted PE headers for the image facts tests and the fuzz seeds: every field settable, so a
// test can break exactly one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/images.h"

namespace veridune::testing {

struct CraftedSection {
  std::uint32_t raw_pointer = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t virtual_size = 0;  // 0: the loader takes SizeOfRawData
  std::uint32_t virtual_address = 0;
};

struct CraftedPe {
  bool pe32_plus = true;
  std::uint16_t machine = 0x8664;
  std::uint16_t characteristics = 0x0022;  // executable, large-address aware
  std::uint16_t subsystem = 2;             // GUI
  std::uint32_t timestamp = 0x5F5E1000;
  std::uint32_t pe_offset = 0x80;
  std::uint32_t headers_size = 0x400;
  std::uint32_t section_alignment = 0x1000;
  std::uint32_t file_alignment = 0x200;
  std::uint16_t dll_characteristics = 0x160;  // NX, dynamic base, high-entropy addresses
  // default: the standard size for the magic
  std::optional<std::uint16_t> optional_size = std::nullopt;
  std::uint32_t directory_count = 16;
  std::vector<CraftedSection> sections;
  std::optional<std::uint16_t> section_count = std::nullopt;  // default: sections.size()
  std::uint32_t certificate_offset = 0;
  std::uint32_t certificate_size = 0;
  std::uint32_t import_address = 0;  // an RVA
  std::uint32_t import_size = 0;
  std::uint32_t clr_address = 0;
  std::uint32_t clr_size = 0;
  std::uint32_t symbols = 0;
  std::uint32_t symbol_count = 0;
};

// The headers of crafted, written at the start of a file of file_size bytes of filler, as far as
// they fit.
Bytes BuildPe(const CraftedPe& crafted, std::size_t file_size);

// A PE32+ x86-64 GUI program (or library) of size bytes (more than 0x400) whose one section
// ends where the file does: its extent is the whole file.
Bytes BuildProgram(std::size_t size, bool library = false);

// A PE32+ program of one section of section_size bytes whose certificate table, right after
// it, holds one entry of blob.
Bytes SignedProgram(const Bytes& blob, std::uint32_t section_size = 0xC00);

// A PE32 of 0x400 bytes whose SizeOfHeaders is 0x100, whose one section's entry ends at 0x1A0
// and whose certificate entry (16 bytes) points at 0x180: past SizeOfHeaders, inside the
// section table.
Bytes BuildTableInSectionTable();

// An NE header at pe_offset: flags (0x8000 a library) and the target system byte.
Bytes BuildNe(std::uint16_t flags, std::uint8_t target, std::size_t file_size);

// Writes value little-endian at, as far as it fits.
void PutLe(Bytes& bytes, std::uint64_t at, std::uint64_t value, int size);

}  // namespace veridune::testing
