#include "tests/support/pe_builder.h"

namespace veridune::testing {

void PutLe(Bytes& bytes, std::uint64_t at, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    if (at + k < bytes.size()) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
  }
}

Bytes BuildPe(const PeSpec& spec, std::size_t file_size) {
  Bytes bytes = Filler(file_size);
  PlaceHeader(bytes, 0, spec.pe_offset);
  const std::uint64_t coff = std::uint64_t{spec.pe_offset} + 4;
  const std::uint16_t optional_size =
      spec.optional_size.value_or(spec.pe32_plus ? 112 + 8 * 16 : 96 + 8 * 16);
  PutLe(bytes, coff, spec.machine, 2);
  PutLe(bytes, coff + 2, spec.section_count.value_or(spec.sections.size()), 2);
  PutLe(bytes, coff + 4, spec.timestamp, 4);
  PutLe(bytes, coff + 8, spec.symbols, 4);
  PutLe(bytes, coff + 12, spec.symbol_count, 4);
  PutLe(bytes, coff + 16, optional_size, 2);
  PutLe(bytes, coff + 18, spec.characteristics, 2);
  const std::uint64_t optional = coff + 20;
  const std::uint64_t directories = spec.pe32_plus ? 112 : 96;
  // Only the fields inside SizeOfOptionalHeader: a short header is followed by the sections.
  const auto put = [&](std::uint64_t at, std::uint64_t value, int size) {
    if (at + size <= optional_size) PutLe(bytes, optional + at, value, size);
  };
  put(0, spec.pe32_plus ? 0x20B : 0x10B, 2);
  put(60, spec.headers_size, 4);
  put(68, spec.subsystem, 2);
  put(directories - 4, spec.directory_count, 4);
  for (int k = 0; k < 16; ++k) put(directories + 8 * k, 0, 8);
  put(directories + 8 * 4, spec.certificate_offset, 4);
  put(directories + 8 * 4 + 4, spec.certificate_size, 4);
  put(directories + 8 * 14, spec.clr_address, 4);
  put(directories + 8 * 14 + 4, spec.clr_size, 4);
  const std::uint64_t table = optional + optional_size;
  for (std::size_t k = 0; k < spec.sections.size(); ++k) {
    const std::uint64_t entry = table + 40 * k;
    PutLe(bytes, entry, 0x7865742E, 4);  // ".tex"
    PutLe(bytes, entry + 4, 0x74, 4);
    PutLe(bytes, entry + 16, spec.sections[k].raw_size, 4);
    PutLe(bytes, entry + 20, spec.sections[k].raw_pointer, 4);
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
