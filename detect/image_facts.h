// What each image found in a file is: read from a few KiB at its header, never trusting a
// field. Every offset and count is checked against the file's real length, and at most
// kFactsWindow + 4 bytes are read per header.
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

enum class ImageFormat { kPe32, kPe32Plus, kNe, kOther };
enum class ImageKind { kExe, kDll, kDriver, kEfi };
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
  std::optional<bool> is_signed;           // PE: a certificate table is there (not verified)
  std::optional<std::uint32_t> timestamp;  // PE: the COFF header's TimeDateStamp
  // PE: the image's extent on disk from its headers (headers, sections' raw data, the
  // certificate table after them, the COFF symbol and string tables). None for NE and
  // "other", and where the headers cannot be read whole.
  std::optional<std::uint64_t> size;
  bool truncated = false;  // the file ends before the extent (or before the headers) end
  Placement placement = Placement::kAppended;
  std::optional<std::uint64_t> inside;   // kInside: the offset of the innermost image holding it
  std::optional<std::uint64_t> overlay;  // with a size: bytes from the image's end to the next
                                         // header at or past it, or the end of the file (or
                                         // of the image holding it)
  // Where the image's bytes end in the file: offset + size, cut at the end of the file; with
  // no size, the next header or the end of the file, as in a split. The bytes from offset to
  // end are what is hashed and carved (none for a header past the end of the file).
  std::uint64_t end = 0;
};

// The facts of the images whose headers begin at the given 0-based offsets of a file of
// file_length bytes, in ascending order of offset (the offsets are sorted and repeats
// dropped first). A read that fails ends it with that error and no facts.
SystemError ReadImageFacts(ReadableFile& file, std::uint64_t file_length,
                           std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts);

}  // namespace veridune
