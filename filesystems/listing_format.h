// The lister's protocol: what the child that walks the file systems (fs_lister/) writes to its
// standard output and the parent parses as hostile bytes (listing_reader.h). Little-endian.
//
//   header   "VDFL" and the version byte
//   record   kind (1 byte), payload length (4 bytes, at most kMostRecordBytes), payload
//
// In this order: kDisk; kVolumes (every volume at once, before any is walked, so that the
// parent knows them all even if the child dies in the first); for each volume in turn either
// kVolumeError or kFileSystem, its kFile records (each followed by kRuns records when its runs
// do not fit in one), its kUnallocated stretches, then kVolumeDone; last kEnd. A volume
// without its kVolumeDone was not read to its end: the parent reads it raw.
#pragma once

#include <cstdint>

namespace veridune::filesystems {

inline constexpr char kListingMagic[4] = {'V', 'D', 'F', 'L'};
inline constexpr std::uint8_t kListingVersion = 1;

enum class RecordKind : std::uint8_t {
  kDisk = 1,         // u64 disk size, str image type
  kVolumes = 2,      // u32 count, then count x (u64 offset, u64 length)
  kVolumeError = 3,  // u32 volume, str why
  kFileSystem = 4,   // u32 volume, str type, u32 block size, u32 cluster size
  kFile = 5,         // u32 volume, u64 meta, u8 flags, u64 size, u64 initialized,
                     // str path, str stream, then resident: str bytes; else u32 count, runs
  kRuns = 6,         // u32 count, runs: more runs of the file before
  kUnallocated = 7,  // u32 volume, u64 disk offset, u64 length
  kVolumeDone = 8,   // u32 volume
  kEnd = 9,          // nothing
};

// kFile's flags.
inline constexpr std::uint8_t kFileAllocated = 1;
inline constexpr std::uint8_t kFileResident = 2;
inline constexpr std::uint8_t kFileNotMapped = 4;
// A run: u64 file offset, u64 disk offset, u64 length, u8 flags.
inline constexpr std::uint8_t kRunSparse = 1;
inline constexpr std::uint32_t kRunBytes = 25;

// str: u32 length, then the bytes.
inline constexpr std::uint32_t kMostRecordBytes = 1u << 20;
inline constexpr std::uint32_t kMostRunsPerRecord = 32768;
inline constexpr std::uint32_t kMostNameBytes = 32768;
inline constexpr std::uint32_t kMostResidentBytes = 65536;
inline constexpr std::uint32_t kMostVolumes = 4096;
inline constexpr std::uint32_t kMostErrorBytes = 1024;

}  // namespace veridune::filesystems
