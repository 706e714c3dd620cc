// Where a PE image keeps its signature: the fields the Authenticode digest leaves out and the
// certificate table, all as 0-based offsets in the file that holds the image.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace veridune {

struct SignedLayout {
  std::uint64_t image_start = 0;
  std::uint64_t checksum_offset = 0;   // the optional header's 4-byte CheckSum
  std::uint64_t directory_offset = 0;  // the certificate table's 8-byte data-directory entry
  // The table itself. Its directory entry holds an offset from the image's start (not an
  // RVA); these are file offsets.
  std::uint64_t table_offset = 0;
  std::uint32_t table_size = 0;
  std::uint64_t table_end() const { return table_offset + table_size; }
};

enum class LayoutKind {
  kUnsigned,  // no PE headers, or a certificate-table entry that is empty (address or size 0)
  kSigned,    // layout holds where the table is
  kBadTable,  // the entry names a table that cannot be the image's: reason says why
};

struct LayoutResult {
  LayoutKind kind = LayoutKind::kUnsigned;
  SignedLayout layout;  // kSigned, and for kBadTable as far as it was read
  std::string reason;   // kBadTable
};

// Reads the PE headers at image_start of a file of file_length bytes (at most a few KiB) and
// says whether, and where, the image has a certificate table. Only a failed read is an error.
SystemError ReadSignedLayout(ReadableFile& file, std::uint64_t file_length,
                             std::uint64_t image_start, LayoutResult* result);

}  // namespace veridune
