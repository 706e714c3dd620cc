// What the lister (fs_lister/) found in a disk: its volumes, their file systems, every file
// with the runs its content lies in, and the stretches no file claims. Parsed from the
// lister's bytes (listing_reader.h); every number here has been checked against the disk's
// length, so a reader over it (runs_file.h) stays inside the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veridune::filesystems {

// A stretch of a file's content: bytes [file_offset, file_offset + length) of the file are
// the disk's bytes from disk_offset on, or zeros when sparse.
struct DiskRun {
  std::uint64_t file_offset = 0;
  std::uint64_t disk_offset = 0;
  std::uint64_t length = 0;
  bool sparse = false;
};

struct ListedFile {
  std::uint32_t volume = 0;  // index into DiskListing::volumes
  std::uint64_t meta = 0;    // the file system's metadata address (TSK's inode number)
  bool allocated = true;     // false: a deleted file
  std::string path;          // from the file system's root, '/'-separated, the name's bytes
  std::string stream;        // an NTFS alternate data stream's name; empty for the file's own
  std::uint64_t size = 0;
  // Bytes at and past this offset read as zeros (NTFS's initialized size); at most size.
  std::uint64_t initialized = 0;
  bool resident = false;  // the content is in the metadata itself: resident_bytes
  std::vector<std::uint8_t> resident_bytes;
  std::vector<DiskRun> runs;  // in file order, none overlapping
  // Compressed or encrypted: the bytes on the disk are not the content, so none is read.
  bool not_mapped = false;
};

struct ListedVolume {
  std::uint64_t offset = 0;  // in the disk, in bytes
  std::uint64_t length = 0;
  // Empty when a file system was read to its end; else why not, and the volume is read raw.
  std::string error;
  std::string file_system;         // "ntfs", "fat32", "ext4", ...; empty when none was read
  std::uint32_t block_size = 0;    // TSK's block: the unit of the runs
  std::uint32_t cluster_size = 0;  // the unit of allocation (a FAT cluster: several blocks)
};

// Consecutive bytes no file claims: unallocated blocks, or a file's slack (from the end of its
// content to the end of its last cluster).
struct UnclaimedStretch {
  std::uint32_t volume = 0;
  std::uint64_t disk_offset = 0;
  std::uint64_t length = 0;
};

struct DiskListing {
  std::uint64_t disk_size = 0;
  std::string image_type;  // TSK's name of the container: "raw", "ewf", "vhd", "vmdk", ...
  std::vector<ListedVolume> volumes;
  std::vector<ListedFile> files;
  std::vector<UnclaimedStretch> unallocated;
};

}  // namespace veridune::filesystems
