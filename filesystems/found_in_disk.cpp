/*
 * Cuts a disk listing into the pieces a scan reads, names a piece for reports and opens a piece
 * for reading. PiecesToScan walks volumes, files and unclaimed stretches in step and gives each
 * piece its content; OpenPiece then reads that content through a duplicate of the disk's reader. A
 * piece refers to its volume and file by index, so DescribePiece and WithinOf need the very
 * listing the piece was made from, unchanged in order.
 */
#include "filesystems/found_in_disk.h"

#include <utility>

namespace veridune::filesystems {

std::string NotMappedWhy(const ListedFile& file) {
  if (!file.not_mapped) return {};
  return "its bytes on the disk are not its content as they lie (compressed, encrypted, or "
         "beyond what its volume holds): not read";
}

std::string VolumeErrorText(const ListedVolume& volume) {
  if (volume.error.empty()) return {};
  return "cannot read the file system at " + std::to_string(volume.offset) + ": " + volume.error;
}

std::string FilePathText(const ListedFile& file) {
  return file.stream.empty() ? file.path : file.path + ":" + file.stream;
}

std::vector<FoundInDisk> PiecesToScan(const DiskListing& listing) {
  std::vector<FoundInDisk> pieces;
  std::size_t next_file = 0;
  std::size_t next_stretch = 0;
  std::uint64_t covered = 0;  // the disk up to here is in pieces already
  // Emits [covered, end) as one piece, or nothing when that range is empty. It reads covered by
  // reference, so it must run before covered moves past the volume: with a first volume at
  // 1048576, covered is still 0 and the gap is bytes 0 to 1048575.
  const auto unpartitioned = [&](std::uint32_t before, std::uint64_t end) {
    if (end <= covered) return;
    FoundInDisk gap;
    gap.area = Area::kUnpartitioned;
    gap.volume = before;
    gap.disk_offset = covered;
    gap.content = std::make_shared<Content>(StretchContent(covered, end - covered));
    pieces.push_back(std::move(gap));
  };
  for (std::uint32_t v = 0; v < listing.volumes.size(); ++v) {
    const ListedVolume& volume = listing.volumes[v];
    // ParseListing keeps the volumes in order, none over another, all inside the disk.
    unpartitioned(v, volume.offset);
    covered = volume.offset + volume.length;
    if (!volume.error.empty()) {
      FoundInDisk whole;
      whole.area = Area::kVolume;
      whole.volume = v;
      whole.disk_offset = volume.offset;
      whole.content = std::make_shared<Content>(StretchContent(volume.offset, volume.length));
      pieces.push_back(std::move(whole));
      // The cursors stay put here, so a volume with an error must have no files or stretches in
      // the listing: a leftover entry would match no later v and hold back those of every
      // following volume.
      continue;
    }
    // ParseListing keeps each volume's files and stretches together, in volume order.
    for (; next_file < listing.files.size() && listing.files[next_file].volume == v; ++next_file) {
      const ListedFile& file = listing.files[next_file];
      FoundInDisk found;
      found.volume = v;
      // disk_offset stays 0: a file's content may lie in several runs, so no one disk position
      // stands for it.
      found.file = next_file;
      found.content = std::make_shared<Content>(FileContent(file));
      pieces.push_back(std::move(found));
      for (const UnclaimedStretch& slack : SlackOf(file, volume)) {
        FoundInDisk piece;
        piece.area = Area::kSlack;
        piece.volume = v;
        piece.file = next_file;
        piece.disk_offset = slack.disk_offset;
        piece.content = std::make_shared<Content>(StretchContent(slack.disk_offset, slack.length));
        pieces.push_back(std::move(piece));
      }
    }
    for (;
         next_stretch < listing.unallocated.size() && listing.unallocated[next_stretch].volume == v;
         ++next_stretch) {
      const UnclaimedStretch& stretch = listing.unallocated[next_stretch];
      FoundInDisk piece;
      piece.area = Area::kUnallocated;
      piece.volume = v;
      piece.disk_offset = stretch.disk_offset;
      piece.content =
          std::make_shared<Content>(StretchContent(stretch.disk_offset, stretch.length));
      pieces.push_back(std::move(piece));
    }
  }
  // The tail after the last volume; with no volumes, covered is still 0 and the whole disk becomes
  // one piece.
  unpartitioned(static_cast<std::uint32_t>(listing.volumes.size()), listing.disk_size);
  return pieces;
}

std::string DescribePiece(const DiskListing& listing, const FoundInDisk& piece,
                          std::uint64_t offset_in_piece) {
  // Must come before the volume lookup below: after the last volume, piece.volume equals the
  // volumes' count and would index past the end.
  if (piece.area == Area::kUnpartitioned) {
    return "unpartitioned at " + std::to_string(piece.disk_offset + offset_in_piece);
  }
  const ListedVolume& volume = listing.volumes[piece.volume];
  std::string text = "volume at " + std::to_string(volume.offset);
  if (piece.area == Area::kVolume) {
    return text + ": raw at " + std::to_string(piece.disk_offset + offset_in_piece);
  }
  text += ", " + volume.file_system + ": ";
  const std::string at = " at " + std::to_string(piece.disk_offset + offset_in_piece);
  switch (piece.area) {
    case Area::kFile: {
      // The text leaves out the position: offset_in_piece counts within the file's content, not on
      // the disk.
      const ListedFile& file = listing.files[*piece.file];
      return text + FilePathText(file) + (file.allocated ? "" : " (deleted)");
    }
    case Area::kSlack:
      return text + "slack of " + FilePathText(listing.files[*piece.file]) + at;
    case Area::kUnallocated:
      return text + "unallocated" + at;
    case Area::kVolume:
      break;
  }
  return text;
}

Within WithinOf(const DiskListing& listing, const FoundInDisk& piece) {
  Within within;
  if (piece.area == Area::kUnpartitioned) {
    within.volume = piece.disk_offset;
    within.area = "unpartitioned";
    return within;
  }
  const ListedVolume& volume = listing.volumes[piece.volume];
  within.volume = volume.offset;
  if (!volume.file_system.empty()) within.file_system = volume.file_system;
  // Set for slack as well, which so carries the path, metadata address and allocation state of the
  // file it follows.
  if (piece.file) {
    const ListedFile& file = listing.files[*piece.file];
    within.path = FilePathText(file);
    within.meta = file.meta;
    within.allocated = file.allocated;
  }
  switch (piece.area) {
    case Area::kFile:
      within.area = "file";
      break;
    case Area::kUnallocated:
      within.area = "unallocated";
      break;
    case Area::kSlack:
      within.area = "slack";
      break;
    case Area::kVolume:
      within.area = "volume";
      break;
  }
  return within;
}

SystemError OpenPiece(ReadableFile& disk, const FoundInDisk& piece,
                      std::unique_ptr<ReadableFile>* file) {
  std::unique_ptr<ReadableFile> own;
  const SystemError error = disk.Duplicate(&own);
  // When the duplicate fails, *file is left as it was.
  if (error.ok()) *file = OpenContent(std::move(own), piece.content);
  return error;
}

}  // namespace veridune::filesystems
