#include "detect/signed_layout.h"

#include <algorithm>
#include <array>

#include "detect/pe_layout.h"

namespace veridune {
namespace {

// e_lfanew is honoured this far; the loader takes any, but no linker puts it further.
constexpr std::uint64_t kMaxHeaderOffset = 64 * 1024;

std::uint32_t Le(const std::uint8_t* at, int n) {
  std::uint32_t value = 0;
  for (int k = n - 1; k >= 0; --k) value = value << 8 | at[k];
  return value;
}

// Reads n bytes at a file offset; *whole is false where the file ends first.
SystemError ReadExactly(ReadableFile& file, std::uint64_t offset, std::uint8_t* buffer,
                        std::size_t n, bool* whole) {
  std::size_t got = 0;
  SystemError error = file.ReadAt(offset, buffer, n, &got);
  *whole = error.ok() && got == n;
  return error;
}

}  // namespace

SystemError ReadSignedLayout(ReadableFile& file, std::uint64_t file_length,
                             std::uint64_t image_start, LayoutResult* result) {
  *result = {};
  result->layout.image_start = image_start;
  if (image_start >= file_length || file_length - image_start < pe::kDosHeaderSize) return {};
  const std::uint64_t available = file_length - image_start;

  std::array<std::uint8_t, pe::kDosHeaderSize> dos{};
  bool whole = false;
  if (SystemError error = ReadExactly(file, image_start, dos.data(), dos.size(), &whole);
      error.failed() || !whole) {
    return error;
  }
  if (Le(dos.data() + pe::kDosMagic, 2) != pe::kDosMagicValue) return {};
  const std::uint64_t pe = Le(dos.data() + pe::kNewHeaderOffset, 4);
  if (pe > kMaxHeaderOffset) return {};

  // The PE signature, the COFF header and the optional header up to the end of the data
  // directory's certificate entry of a PE32+ (the larger of the two).
  constexpr std::uint64_t kOptionalRead =
      pe::optional_header::kPe32PlusDirectories +
      (pe::directory::kCertificate + 1) * pe::directory::kEntrySize;
  constexpr std::uint64_t kBeforeOptional = pe::kSignatureSize + pe::coff::kSize;
  std::array<std::uint8_t, kBeforeOptional + kOptionalRead> headers{};
  const std::uint64_t optional = pe + kBeforeOptional;
  if (optional + 2 > available) return {};
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(headers.size(), available - pe));
  if (SystemError error = ReadExactly(file, image_start + pe, headers.data(), want, &whole);
      error.failed() || !whole) {
    return error;
  }
  if (Le(headers.data(), 4) != pe::kPeSignature) return {};
  const std::uint8_t* coff = headers.data() + pe::kSignatureSize;
  const std::uint8_t* optional_header = coff + pe::coff::kSize;
  const std::uint32_t magic = Le(optional_header + pe::optional_header::kMagic, 2);
  if (magic != pe::optional_header::kPe32Magic && magic != pe::optional_header::kPe32PlusMagic) {
    return {};
  }
  const std::uint64_t directories = magic == pe::optional_header::kPe32Magic
                                        ? pe::optional_header::kPe32Directories
                                        : pe::optional_header::kPe32PlusDirectories;
  const std::uint64_t entry = directories + pe::directory::kCertificate * pe::directory::kEntrySize;
  if (kBeforeOptional + entry + pe::directory::kEntrySize > want) return {};  // the file ends first
  // As the loader reads the directory: by its count, whatever SizeOfOptionalHeader says.
  if (Le(optional_header + directories - pe::optional_header::kNumberOfRvaAndSizesBefore, 4) <=
      static_cast<std::uint32_t>(pe::directory::kCertificate)) {
    return {};
  }

  SignedLayout& layout = result->layout;
  layout.checksum_offset = image_start + optional + pe::optional_header::kCheckSum;
  layout.directory_offset = image_start + optional + entry;
  const std::uint64_t address = Le(optional_header + entry + pe::directory::kAddress, 4);
  layout.table_size = Le(optional_header + entry + pe::directory::kSize, 4);
  layout.table_offset = image_start + address;
  if (address == 0 || layout.table_size == 0) return {};

  result->kind = LayoutKind::kBadTable;
  const std::uint64_t headers_size = Le(optional_header + pe::optional_header::kSizeOfHeaders, 4);
  const std::uint64_t section_table =
      optional + Le(coff + pe::coff::kSizeOfOptionalHeader, 2) +
      Le(coff + pe::coff::kNumberOfSections, 2) * pe::section::kEntrySize;
  // The fields the digest leaves out lie before the table whatever the header sizes say.
  const std::uint64_t fields_end = optional + entry + pe::directory::kEntrySize;
  if (address < std::max({headers_size, section_table, fields_end})) {
    result->reason = "the certificate table lies inside the image's headers";
  } else if (address % pe::kCertificateAlignment != 0) {
    result->reason = "the certificate table is not 8-byte aligned";
  } else if (address + layout.table_size > available) {
    result->reason = "the file ends inside the certificate table";
  } else {
    result->kind = LayoutKind::kSigned;
  }
  return {};
}

}  // namespace veridune
