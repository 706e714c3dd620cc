#include "tests/support/pe_builder.h"

namespace veridune::testing {

void PutLe(Bytes& bytes, std::uint64_t at, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    if (at + k < bytes.size()) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
}

Bytes BuildPe(const CraftedPe& crafted, std::size_t file_size) {
  Bytes bytes = Filler(file_size);
  PlaceHeader(bytes, 0, crafted.pe_offset);
  const std::uint64_t coff = std::uint64_t{crafted.pe_offset} + 4;
  const std::uint16_t optional_size =
      crafted.optional_size.value_or(crafted.pe32_plus ? 112 + 8 * 16 : 96 + 8 * 16);
  PutLe(bytes, coff, crafted.machine, 2);
  PutLe(bytes, coff + 2, crafted.section_count.value_or(crafted.sections.size()), 2);
  PutLe(bytes, coff + 4, crafted.timestamp, 4);
  PutLe(bytes, coff + 8, crafted.symbols, 4);
  PutLe(bytes, coff + 12, crafted.symbol_count, 4);
  PutLe(bytes, coff + 16, optional_size, 2);
  PutLe(bytes, coff + 18, crafted.characteristics, 2);
  const std::uint64_t optional = coff + 20;
  const std::uint64_t directories = crafted.pe32_plus ? 112 : 96;
  // Only the fields inside SizeOfOptionalHeader: a short header is followed by the sections.
  const auto put = [&](std::uint64_t at, std::uint64_t value, int size) {
    if (at + size <= optional_size) PutLe(bytes, optional + at, value, size);
  };
  put(0, crafted.pe32_plus ? 0x20B : 0x10B, 2);
  put(60, crafted.headers_size, 4);
  put(68, crafted.subsystem, 2);
  put(directories - 4, crafted.directory_count, 4);
  for (int k = 0; k < 16; ++k) put(directories + 8 * k, 0, 8);
  put(directories + 8 * 4, crafted.certificate_offset, 4);
  put(directories + 8 * 4 + 4, crafted.certificate_size, 4);
  put(directories + 8 * 14, crafted.clr_address, 4);
  put(directories + 8 * 14 + 4, crafted.clr_size, 4);
  const std::uint64_t table = optional + optional_size;
  for (std::size_t k = 0; k < crafted.sections.size(); ++k) {
    const std::uint64_t entry = table + 40 * k;
    PutLe(bytes, entry, 0x7865742E, 4);  // ".tex"
    PutLe(bytes, entry + 4, 0x74, 4);
    PutLe(bytes, entry + 16, crafted.sections[k].raw_size, 4);
    PutLe(bytes, entry + 20, crafted.sections[k].raw_pointer, 4);
  }
  return bytes;
}

Bytes BuildNe(std::uint16_t flags, std::uint8_t target, std::size_t file_size) {
  Bytes bytes = Filler(file_size);
  PlaceHeader(bytes, 0, 0x80, kNe);
  PutLe(bytes, 0x80 + 0x0C, flags, 2);
  PutLe(bytes, 0x80 + 0x36, target, 1);
  return bytes;
}

}  // namespace veridune::testing
