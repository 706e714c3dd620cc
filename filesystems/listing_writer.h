// Encodes the lister's records (listing_format.h) into bytes; the child writes them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/disk_listing.h"
#include "filesystems/listing_format.h"

namespace veridune::filesystems {

class ListingWriter {
 public:
  // Starts with the header.
  ListingWriter();

  void Disk(std::uint64_t disk_size, std::string_view image_type);
  void Volumes(const std::vector<ListedVolume>& volumes);  // offsets and lengths only
  void VolumeError(std::uint32_t volume, std::string_view why);
  void FileSystem(std::uint32_t volume, std::string_view type, std::uint32_t block_size,
                  std::uint32_t cluster_size);
  // The file and its runs, in as many records as they need. A name longer than
  // kMostNameBytes or resident bytes beyond kMostResidentBytes are the caller's to refuse.
  void File(const ListedFile& file);
  void Unallocated(std::uint32_t volume, std::uint64_t disk_offset, std::uint64_t length);
  void VolumeDone(std::uint32_t volume);
  void End();

  // The bytes written since the last Take.
  std::string Take();
  std::size_t pending() const { return bytes_.size(); }

 private:
  void Begin(RecordKind kind);
  void Finish();
  void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Str(std::string_view text);
  void Runs(const std::vector<DiskRun>& runs, std::size_t from, std::size_t count);

  std::string bytes_;
  std::size_t record_start_ = 0;
};

}  // namespace veridune::filesystems
