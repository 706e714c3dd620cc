#include "detect/signed_layout.h"

#include <algorithm>
#include <array>

namespace veridune {
namespace {

constexpr std::uint16_t kMzSignature = 0x5A4D;
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint64_t kHeaderOffsetField = 60;  // e_lfanew
constexpr std::uint64_t kCoffSize = 20;
constexpr std::uint64_t kSectionEntrySize = 40;
constexpr std::uint64_t kChecksumField = 64;     // in the optional header, either magic
constexpr std::uint64_t kHeadersSizeField = 60;  // SizeOfHeaders
constexpr std::uint64_t kPe32Directories = 96;   // the data directory, after the count
constexpr std::uint64_t kPe32PlusDirectories = 112;
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint64_t kDirectoryEntrySize = 8;
constexpr std::uint64_t kTableAlignment = 8;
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
  if (image_start >= file_length || file_length - image_start < 64) return {};
  const std::uint64_t available = file_length - image_start;

  std::array<std::uint8_t, 64> dos{};
  bool whole = false;
  if (SystemError error = ReadExactly(file, image_start, dos.data(), dos.size(), &whole);
      error.failed() || !whole) {
    return error;
  }
  if (Le(dos.data(), 2) != kMzSignature) return {};
  const std::uint64_t pe = Le(dos.data() + kHeaderOffsetField, 4);
  if (pe > kMaxHeaderOffset) return {};

  // The PE signature, the COFF header and the optional header up to the end of the data
  // directory's certificate entry of a PE32+ (the larger of the two).
  constexpr std::uint64_t kOptionalRead =
      kPe32PlusDirectories + (kCertificateDirectory + 1) * kDirectoryEntrySize;
  std::array<std::uint8_t, 4 + kCoffSize + kOptionalRead> headers{};
  const std::uint64_t optional = pe + 4 + kCoffSize;
  if (optional + 2 > available) return {};
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(headers.size(), available - pe));
  if (SystemError error = ReadExactly(file, image_start + pe, headers.data(), want, &whole);
      error.failed() || !whole) {
    return error;
  }
  if (Le(headers.data(), 4) != kPeSignature) return {};
  const std::uint8_t* coff = headers.data() + 4;
  const std::uint8_t* optional_header = coff + kCoffSize;
  const std::uint32_t magic = Le(optional_header, 2);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return {};
  const std::uint64_t directories = magic == kPe32Magic ? kPe32Directories : kPe32PlusDirectories;
  const std::uint64_t entry = directories + kCertificateDirectory * kDirectoryEntrySize;
  if (4 + kCoffSize + entry + kDirectoryEntrySize > want) return {};  // the file ends first
  // As the loader reads the directory: by its count, whatever SizeOfOptionalHeader says.
  if (Le(optional_header + directories - 4, 4) <= kCertificateDirectory) return {};

  SignedLayout& layout = result->layout;
  layout.checksum_offset = image_start + optional + kChecksumField;
  layout.directory_offset = image_start + optional + entry;
  const std::uint64_t address = Le(optional_header + entry, 4);
  layout.table_size = Le(optional_header + entry + 4, 4);
  layout.table_offset = image_start + address;
  if (address == 0 || layout.table_size == 0) return {};

  result->kind = LayoutKind::kBadTable;
  const std::uint64_t headers_size = Le(optional_header + kHeadersSizeField, 4);
  const std::uint64_t section_table =
      optional + Le(coff + 16, 2) + Le(coff + 2, 2) * kSectionEntrySize;
  // The fields the digest leaves out lie before the table whatever the header sizes say.
  const std::uint64_t fields_end = optional + entry + kDirectoryEntrySize;
  if (address < std::max({headers_size, section_table, fields_end})) {
    result->reason = "the certificate table lies inside the image's headers";
  } else if (address % kTableAlignment != 0) {
    result->reason = "the certificate table is not 8-byte aligned";
  } else if (address + layout.table_size > available) {
    result->reason = "the file ends inside the certificate table";
  } else {
    result->kind = LayoutKind::kSigned;
  }
  return {};
}

}  // namespace veridune
