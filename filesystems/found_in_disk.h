// What a scan of a disk image reads, in the one order every run delivers it at any -j: for
// each volume in the disk's order, each of its files in the lister's order with its slack
// after it, then its unallocated stretches; a volume with no file system read, whole. Bytes
// of the disk outside every partition (before the first, between two, after the last: the
// partition table's own sectors among them) come in their place in that order, read whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filesystems/disk_listing.h"
#include "filesystems/runs_file.h"
#include "platform/file_system.h"

namespace veridune::filesystems {

enum class Area { kFile, kUnallocated, kSlack, kVolume, kUnpartitioned };

struct FoundInDisk {
  Area area = Area::kFile;
  // Index into the listing's volumes; for kUnpartitioned, of the volume it comes before (or
  // the volumes' count, after the last).
  std::uint32_t volume = 0;
  // The file (kFile) or the file whose slack it is (kSlack); else none.
  std::optional<std::size_t> file;
  // Where a stretch begins in the disk (all but kFile): an offset found in
  // it is this plus the offset in the stretch. 0 for a file.
  std::uint64_t disk_offset = 0;
  std::shared_ptr<const Content> content;
};

// Where a piece lies, as the JSON's `within` says it (docs/json.md): the volume's offset in
// the disk (for bytes outside every partition, where they begin), its file system (none for a
// volume read raw or bytes outside the partitions), and for a file or its slack the
// file's path as the file system holds its bytes (":stream" after it), its metadata address
// and whether it is allocated; none of the three for an unallocated stretch or a raw volume.
struct Within {
  std::uint64_t volume = 0;
  std::optional<std::string> file_system;
  std::optional<std::string> path;
  std::optional<std::uint64_t> meta;
  std::optional<bool> allocated;
  const char* area = "file";  // "file", "unallocated", "slack", "volume", "unpartitioned"
};
Within WithinOf(const DiskListing& listing, const FoundInDisk& piece);

// Every piece of the disk to scan, in order. A file not mapped (compressed, encrypted, or
// beyond what its volume could hold) is given with empty content and its own error
// (NotMappedWhy).
std::vector<FoundInDisk> PiecesToScan(const DiskListing& listing);

// "compressed or encrypted: its bytes on the disk are not its content", or empty.
std::string NotMappedWhy(const ListedFile& file);

// The error of a volume read raw: "cannot read the file system at 1048576: why"; empty when
// its file system was read.
std::string VolumeErrorText(const ListedVolume& volume);

// The path a report gives a file in its file system: its path, and ":stream" after it for
// an NTFS alternate data stream. Bytes as the file system holds them.
std::string FilePathText(const ListedFile& file);

// Where a piece lies, in the words of the text report after "IMAGE // ":
// "volume at 1048576, ntfs: /docs/photo.jpg (deleted)", "volume at 1048576, ntfs:
// unallocated at 51380224", "... slack of /a.txt at 5120", "volume at 0: raw at 0",
// "unpartitioned at 512".
// offset_in_piece: where in the piece the first header lies (for a stretch, added to its
// start in the disk).
std::string DescribePiece(const DiskListing& listing, const FoundInDisk& piece,
                          std::uint64_t offset_in_piece);

// A reader of the piece's content from a reader of the whole disk (duplicated, so that each
// piece reads with a position of its own; OpenDiskImage's disk lends one, LendingReaders).
SystemError OpenPiece(ReadableFile& disk, const FoundInDisk& piece,
                      std::unique_ptr<ReadableFile>* file);

}  // namespace veridune::filesystems
