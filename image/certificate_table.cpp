#include "image/certificate_table.h"

#include <algorithm>

namespace veridune::facts_reading {

// Whether a certificate table is there, where it lies, the places of the fields a signature's
// digest leaves out, and what makes it one no signature can be in; whose it is waits for the
// image's extent (SettleExtents). Its address is a file offset; one below SizeOfHeaders is
// nothing Windows reads.
std::optional<CertificateTable> ReadCertificateTable(const PeHeaders& pe, std::uint64_t available,
                                                     ImageFacts* facts) {
  const auto entry = pe.DataDirectory(pe::directory::kCertificate);
  const auto headers_size = pe.OptionalField(pe::optional_header::kSizeOfHeaders, 4);
  if (!entry || !headers_size) return std::nullopt;
  facts->is_signed = entry->address != 0 && entry->size != 0 && entry->address >= *headers_size;
  if (!*facts->is_signed) return std::nullopt;
  CertificateTable table;
  table.offset = facts->offset + entry->address;
  table.size = entry->size;
  table.covered_begin = facts->offset;
  table.covered_end = table.offset + table.size;
  table.checksum_offset = facts->offset + pe.optional + pe::optional_header::kCheckSum;
  const std::uint64_t directory = pe.DirectoryEntry(pe::directory::kCertificate);
  table.directory_offset = facts->offset + directory;
  // The section table and the fields the digest leaves out are headers whatever
  // SizeOfHeaders says.
  const std::uint64_t section_table_end =
      pe.sections() +
      pe.window.Read(pe.coff + pe::coff::kNumberOfSections, 2) * pe::section::kEntrySize;
  const std::uint64_t headers_end = std::max(
      {std::uint64_t{*headers_size}, section_table_end, directory + pe::directory::kEntrySize});
  if (entry->address < headers_end) {
    table.fault = CertificateFault::kInsideHeaders;
  } else if (entry->address >= available) {
    table.fault = CertificateFault::kPastEnd;
  } else if (entry->address % pe::kCertificateAlignment != 0) {
    table.fault = CertificateFault::kUnaligned;
  } else if (entry->address + entry->size > available) {
    table.fault = CertificateFault::kCutShort;
  }
  return table;
}

std::optional<CertificateOwner> OwnerByPlace(const CertificateTable& table) {
  if (table.fault == CertificateFault::kInsideHeaders) return CertificateOwner::kHeaders;
  if (table.fault == CertificateFault::kPastEnd) return CertificateOwner::kPastEnd;
  return std::nullopt;
}

CertificateOwner OwnerOf(const CertificateTable& table, std::uint64_t image, std::uint64_t* end) {
  if (const auto owner = OwnerByPlace(table)) return *owner;
  const std::uint64_t address = table.offset - image;
  if (address == AlignUp(*end, pe::kCertificateAlignment)) {
    *end = address + table.size;
    return CertificateOwner::kImage;
  }
  return address >= *end ? CertificateOwner::kFile : CertificateOwner::kNeither;
}

}  // namespace veridune::facts_reading
