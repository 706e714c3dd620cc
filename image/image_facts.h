// What each image found in a file is, as the Windows loader reads it: read from a window of
// bytes at its header, never trusting a field. Every offset and count is checked against the
// file's real length; at most kFactsWindow + kFactsSmallReads bytes are read per header, besides
// a section table that runs past the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veridune {

// The bytes read at each header: the DOS header, the PE or NE header, the optional header and
// the section table all lie in it for any image with fewer than about 3,000 sections.
inline constexpr std::size_t kFactsWindow = 128 * 1024;
// The import descriptors looked at for the kind (whether it imports the kernel), each with the
// start of its DLL's name.
inline constexpr std::size_t kMostImports = 32;
inline constexpr std::size_t kImportNameRead = 13;  // "ntoskrnl.exe" and its NUL
// Read outside the window, per header: the COFF string table's length, the import descriptors
// and their names.
inline constexpr std::size_t kFactsSmallReads = 4 + kMostImports * (20 + kImportNameRead);
// A section table longer than the window is read in steps of this many bytes; all such reads of
// one file together come to at most the file's length (a file of headers that each claim
// 65,535 sections would otherwise cost its length squared), and an image whose table would go
// beyond that has no size.
inline constexpr std::size_t kSectionTableStep = 1638 * 40;

enum class ImageFormat { kPe32, kPe32Plus, kNe, kOther };
enum class ImageKind { kExe, kDll, kDriver, kEfi };
// Whose a certificate table is, by where it lies.
enum class CertificateOwner {
  // It begins right after the image's last byte, at the next 8-byte boundary: the image was
  // signed as it is.
  kImage,
  // It lies further on, past what follows the image: the file was signed as a whole.
  kFile,
  // It lies within the image's own bytes (past its headers), where no signing tool puts it.
  kNeither,
  // It begins past SizeOfHeaders but inside the headers the loader reads all the same: the
  // section table, or the optional header's fields up to the table's own directory entry.
  kHeaders,
  // It begins at or past the end of the file: the file was cut after it was signed.
  kPastEnd,
};

// What makes a certificate table one that no signature can be in, found where it lies: the
// signature check reports it as the table's one fault, and reads no further.
enum class CertificateFault {
  kNone,
  kInsideHeaders,  // CertificateOwner::kHeaders
  kPastEnd,        // CertificateOwner::kPastEnd
  kUnaligned,      // it does not begin at an 8-byte boundary, where signing puts it
  kCutShort,       // the file ends inside it
};

// Where an image's certificate table lies and what a signature in it covers; offsets are
// 0-based in the file that holds the image.
struct CertificateTable {
  std::uint64_t offset = 0;  // the image's offset + the directory entry's address (a file offset)
  std::uint64_t size = 0;    // the directory entry's size
  CertificateOwner owner = CertificateOwner::kFile;
  // What a signature in it covers: the bytes from the image's offset to the table's end,
  // leaving out the checksum, the directory entry and the table itself.
  std::uint64_t covered_begin = 0;
  std::uint64_t covered_end = 0;
  std::uint64_t checksum_offset = 0;   // the optional header's CheckSum, 4 bytes
  std::uint64_t directory_offset = 0;  // the certificate table's data-directory entry, 8 bytes
  CertificateFault fault = CertificateFault::kNone;

  bool operator==(const CertificateTable&) const = default;
};

enum class Placement {
  kStart,     // at the first byte of the file
  kAppended,  // at or past the end of every image before it: joined on
  kInside,    // within the extent of an image before it: carried in its sections or resources
};

struct ImageFacts {
  std::uint64_t offset = 0;  // 0-based, of the M
  ImageFormat format = ImageFormat::kOther;
  // kOther: the four bytes at the header offset, lower-case hex; empty where the file ends
  // before them.
  std::string signature;
  std::optional<std::uint16_t> machine;    // PE: the COFF header's Machine
  std::optional<ImageKind> kind;           // PE and NE
  std::optional<std::uint16_t> subsystem;  // PE: the Subsystem field; NE: the target system byte
  std::optional<bool> dotnet;              // PE: the CLR header's directory entry is set
  // PE: the certificate table's directory entry is set and points past the headers (nothing is
  // verified); null where the file ends before the entry.
  std::optional<bool> is_signed;
  // PE, when is_signed: where the table lies and whose it is. None where the image has no
  // size and the table lies past its headers within the file, since whose it is then cannot
  // be told.
  std::optional<CertificateTable> certificate_table;
  std::optional<std::uint32_t> timestamp;  // PE: the COFF header's TimeDateStamp
  // PE: the image's extent on disk: the bytes the loader reads (headers, section table, each
  // section's raw data by the loader's rules), then its COFF symbol and string tables when
  // plausibly its own, then a certificate table that follows them (CertificateOwner::kImage).
  // Never past the end of the file unless truncated. None for NE and "other", and where the
  // section table cannot be read (the file ends in it, or too much of the file went to tables).
  std::optional<std::uint64_t> size;
  // The loader would fail for lack of bytes: the file ends inside the headers or the section
  // table, or a section's raw data lies past the end of the file's last 512-byte sector.
  bool truncated = false;
  Placement placement = Placement::kAppended;
  std::optional<std::uint64_t> inside;   // kInside: the offset of the innermost image holding it
  std::optional<std::uint64_t> overlay;  // with a size: bytes from the image's end to the next
                                         // header at or past it, or the end of the file (or
                                         // of the image holding it)
  // Where the image's bytes end in the file: offset + size, cut at the end of the file; with
  // no size, the next header or the end of the file, as in a split. The bytes from offset to
  // end are what is hashed and carved (none for a header past the end of the file).
  std::uint64_t end = 0;

  bool operator==(const ImageFacts&) const = default;
};

// The facts of the images whose headers begin at the given 0-based offsets of a file of
// file_length bytes, in ascending order of offset (the offsets are sorted and repeats
// dropped first). A read that fails ends it with that error and no facts.
SystemError ReadImageFacts(ReadableFile& file, std::uint64_t file_length,
                           std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts);

// The same for a file whose length bytes are all in memory (a file its scan read whole into
// the block): the headers are looked at where they lie, with no buffer of their own.
SystemError ReadImageFactsInMemory(const std::uint8_t* bytes, std::uint64_t length,
                                   std::vector<std::uint64_t> offsets,
                                   std::vector<ImageFacts>* facts);

}  // namespace veridune
