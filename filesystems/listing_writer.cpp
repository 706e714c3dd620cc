/*
 * Builds the lister's byte stream in memory, record by record. Each public method writes one
 * record between Begin, which leaves room for the payload's length, and Finish, which fills it in;
 * File may write several. The caller must call them in the protocol's order, as nothing here
 * checks it, and can collect the bytes in parts with Take.
 */
#include "filesystems/listing_writer.h"

#include <algorithm>

#include "filesystems/listing_format.h"

namespace veridune::filesystems {

ListingWriter::ListingWriter() {
  bytes_.append(kListingMagic, sizeof kListingMagic);
  U8(kListingVersion);
}

void ListingWriter::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ListingWriter::U64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ListingWriter::Str(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  bytes_.append(text);
}

void ListingWriter::Begin(RecordKind kind) {
  U8(static_cast<std::uint8_t>(kind));
  record_start_ = bytes_.size();
  U32(0);  // the payload's length, set by Finish
}

void ListingWriter::Finish() {
  // The 4 bytes of the length itself are not counted: a kVolumeDone record, with one U32, gets 4,
  // and kEnd gets 0.
  const std::size_t length = bytes_.size() - record_start_ - 4;
  for (int i = 0; i < 4; ++i) {
    bytes_[record_start_ + i] = static_cast<char>(static_cast<std::uint8_t>(length >> (8 * i)));
  }
}

void ListingWriter::Disk(std::uint64_t disk_size, std::string_view image_type) {
  Begin(RecordKind::kDisk);
  U64(disk_size);
  Str(image_type);
  Finish();
}

void ListingWriter::Volumes(const std::vector<ListedVolume>& volumes) {
  Begin(RecordKind::kVolumes);
  U32(static_cast<std::uint32_t>(volumes.size()));
  for (const ListedVolume& volume : volumes) {
    U64(volume.offset);
    U64(volume.length);
  }
  Finish();
}

void ListingWriter::VolumeError(std::uint32_t volume, std::string_view why) {
  Begin(RecordKind::kVolumeError);
  U32(volume);
  // Cut to the reader's limit, since a longer text would make it refuse the record and stop there.
  Str(why.substr(0, kMostErrorBytes));
  Finish();
}

void ListingWriter::FileSystem(std::uint32_t volume, std::string_view type,
                               std::uint32_t block_size, std::uint32_t cluster_size) {
  Begin(RecordKind::kFileSystem);
  U32(volume);
  Str(type.substr(0, kMostErrorBytes));
  U32(block_size);
  U32(cluster_size);
  Finish();
}

void ListingWriter::Runs(const std::vector<DiskRun>& runs, std::size_t from, std::size_t count) {
  U32(static_cast<std::uint32_t>(count));
  for (std::size_t i = from; i < from + count; ++i) {
    U64(runs[i].file_offset);
    U64(runs[i].disk_offset);
    U64(runs[i].length);
    U8(runs[i].sparse ? kRunSparse : 0);
  }
}

void ListingWriter::File(const ListedFile& file) {
  Begin(RecordKind::kFile);
  U32(file.volume);
  U64(file.meta);
  U8((file.allocated ? kFileAllocated : 0) | (file.resident ? kFileResident : 0) |
     (file.not_mapped ? kFileNotMapped : 0));
  U64(file.size);
  U64(file.initialized);
  Str(file.path);
  Str(file.stream);
  if (file.resident) {
    Str(std::string_view(reinterpret_cast<const char*>(file.resident_bytes.data()),
                         file.resident_bytes.size()));
    Finish();
    return;
  }
  // A full record of 32768 runs at 25 bytes takes 819200 bytes, which leaves room under
  // kMostRecordBytes for the names and the fixed fields.
  std::size_t count = std::min<std::size_t>(file.runs.size(), kMostRunsPerRecord);
  Runs(file.runs, 0, count);
  Finish();
  // count is the size of the batch just written when from advances. 70000 runs go out as 32768
  // with the file, then 32768 and 4464 in kRuns records, which must follow at once because they
  // name no file.
  for (std::size_t from = count; from < file.runs.size(); from += count) {
    count = std::min<std::size_t>(file.runs.size() - from, kMostRunsPerRecord);
    Begin(RecordKind::kRuns);
    Runs(file.runs, from, count);
    Finish();
  }
}

void ListingWriter::Unallocated(std::uint32_t volume, std::uint64_t disk_offset,
                                std::uint64_t length) {
  Begin(RecordKind::kUnallocated);
  U32(volume);
  U64(disk_offset);
  U64(length);
  Finish();
}

void ListingWriter::VolumeDone(std::uint32_t volume) {
  Begin(RecordKind::kVolumeDone);
  U32(volume);
  Finish();
}

void ListingWriter::End() {
  Begin(RecordKind::kEnd);
  Finish();
}

std::string ListingWriter::Take() {
  std::string taken;
  // The header is written only by the constructor, so the parts taken one after another join into
  // one listing.
  taken.swap(bytes_);
  return taken;
}

}  // namespace veridune::filesystems
