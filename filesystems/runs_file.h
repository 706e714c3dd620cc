// A file inside a disk image as a ReadableFile: its content read through its runs from the
// disk's bytes, so that the scan, the facts, the hashes, split and carve read it as they read
// a file on disk. Also a stretch of the disk no file claims, read as a file of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/disk_listing.h"
#include "platform/file_system.h"

namespace veridune::filesystems {

// What a reader reads: length bytes, each from the runs (zeros where none covers it or past
// zeros_from), or from bytes when the content is resident.
struct Content {
  std::uint64_t length = 0;
  std::uint64_t zeros_from = 0;
  std::vector<DiskRun> runs;  // in file order, none overlapping (as ParseListing gives them)
  bool resident = false;
  std::vector<std::uint8_t> bytes;
};

// A file's own content: its size, its runs or its resident bytes.
Content FileContent(const ListedFile& file);
// length bytes of the disk from disk_offset.
Content StretchContent(std::uint64_t disk_offset, std::uint64_t length);
// Where a file's slack lies in the disk: from the end of its content to the end of the
// cluster that holds its last byte, as far as its runs place that cluster. None for a
// resident, unmapped or deleted file (a deleted file's clusters are unallocated already).
std::vector<UnclaimedStretch> SlackOf(const ListedFile& file, const ListedVolume& volume);

// Reads content from disk, a reader of the whole disk this reader owns.
std::unique_ptr<ReadableFile> OpenContent(std::unique_ptr<ReadableFile> disk,
                                          std::shared_ptr<const Content> content);

}  // namespace veridune::filesystems
