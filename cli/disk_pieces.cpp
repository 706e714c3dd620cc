/*
 * Feeds the pieces of a disk image to the ordered scan and, once they are scanned, judges, names
 * and places them for the report. AddDiskImage opens the disk through the lister program, then
 * notes, filters and opens each piece in turn. Each DiskPiece shares ownership of the opened disk,
 * so the listing is still there when the later functions look up paths and volumes in it. PutPlace
 * comes last, as it changes the offsets that splitting and carving read.
 */
#include "cli/disk_pieces.h"

#include <algorithm>

#include "platform/process_info.h"
#include "search/native_path.h"
#include "search/walk_limits.h"

namespace veridune::cli {
namespace {

using filesystems::Area;

NativeString FromBytes(const std::string& bytes) {
#ifdef _WIN32
  return FromUtf8(bytes);
#else
  return bytes;
#endif
}

// The lister beside the program, where it was built or installed.
filesystems::ListerSettings Lister(FileSystem& file_system) {
  filesystems::ListerSettings settings;
  const std::vector<NativeString> candidates = filesystems::ListerCandidates(ProgramPath());
  // Stands when no candidate exists; front() needs the list to hold at least one.
  settings.program = candidates.front();
  for (const NativeString& candidate : candidates) {
    if (file_system.Exists(candidate)) {
      settings.program = candidate;
      break;
    }
  }
  return settings;
}

}  // namespace

bool AddDiskImage(FileSystem& file_system, const NativeString& path, const SearchOptions& options,
                  const bool& stopped, OrderedScan<ScanNews>& scan) {
  auto disk = std::make_shared<filesystems::OpenedDisk>();
  if (filesystems::OpenDiskImage(file_system, Lister(file_system), path, disk.get()).failed()) {
    return false;
  }
  std::shared_ptr<const filesystems::OpenedDisk> shared = disk;
  const filesystems::DiskListing& listing = disk->listing;
  for (filesystems::FoundInDisk& found : filesystems::PiecesToScan(listing)) {
    // stopped is a reference, read again before each piece, so a delivery that sets it during the
    // loop ends the adding.
    if (stopped) break;
    auto piece = std::make_shared<DiskPiece>(DiskPiece{shared, std::move(found)});
    const filesystems::FoundInDisk& at = piece->piece;
    // Before the filter, so the options can't hide a volume's error.
    if (at.area == Area::kVolume && at.volume < listing.volumes.size()) {
      const std::string error = filesystems::VolumeErrorText(listing.volumes[at.volume]);
      if (!error.empty()) scan.AddNote(DiskErrorNews{path, error});
    }
    if (!PiecePasses(options, *piece)) continue;
    if (at.area == Area::kFile && at.file) {
      const std::string why = filesystems::NotMappedWhy(listing.files[*at.file]);
      if (!why.empty()) {
        scan.AddNote(DiskErrorNews{path, DescribePiece(listing, at, 0) + ": " + why});
        // The note takes the place of the scan; the remaining pieces still go on.
        continue;
      }
    }
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    SystemError error = filesystems::OpenPiece(*disk->disk, at, &file);
    if (error.ok()) error = file->Length(&length);
    if (error.failed()) {
      scan.AddNote(DiskErrorNews{path, DescribePiece(listing, at, 0) + ": " + error.message});
      continue;
    }
    scan.AddOpenedFile(path, std::move(file), length, std::move(piece));
  }
  return true;
}

bool PieceListed(const DiskPiece& piece, const ScanResult& scan) {
  return piece.piece.area == Area::kFile ? IsBound(scan.header_offsets)
                                         : !scan.header_offsets.empty();
}

bool PiecePasses(const SearchOptions& options, const DiskPiece& piece) {
  if (piece.piece.area != Area::kFile || !piece.piece.file) return true;
  const std::string& path = piece.disk->listing.files[*piece.piece.file].path;
  if (!PassesFilter(options, FromBytes(path))) return false;
  // Tests each part of the path, folders as well as the name. "docs/old/a.exe" gives "docs", "old"
  // and "a.exe", then begin is 15, past the size of 14, and the loop ends. Empty parts, as from a
  // leading "/", are passed over.
  for (std::size_t begin = 0; begin <= path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin && IsExcludedName(options.limits, FromBytes(path.substr(begin, end - begin)))) {
      return false;
    }
    begin = end + 1;
  }
  return true;
}

NativeString PieceSourceName(const NativeString& image, const DiskPiece& piece) {
  const filesystems::Within within = WithinOf(piece.disk->listing, piece.piece);
  // A piece without a path is named by its area and place on the disk; one with a path takes the
  // part after the last "/".
  std::string name = std::string(within.area) + "_" + std::to_string(piece.piece.disk_offset);
  if (within.path) {
    const std::size_t slash = within.path->find_last_of('/');
    name = slash == std::string::npos ? *within.path : within.path->substr(slash + 1);
  }
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // The split's base name ends at the first "."; the image's must not end it.
  NativeString image_name = FileNameOf(image);
  std::replace(image_name.begin(), image_name.end(), VERIDUNE_NATIVE('.'), VERIDUNE_NATIVE('_'));
  return image_name + FromUtf8("_") + FromBytes(name);
}

void PutPlace(const DiskPiece& piece, BoundFile* bound) {
  // Taken before the shift below, since DescribePiece is given the offset within the piece.
  const std::uint64_t first = bound->offsets.empty() ? 0 : bound->offsets.front();
  bound->within = WithinOf(piece.disk->listing, piece.piece);
  bound->where = DescribePiece(piece.disk->listing, piece.piece, first);
  if (piece.piece.area == Area::kFile) return;
  // A header at 512 in a stretch that starts at 51380224 becomes 51380736. The shift is added in
  // place, so a second call for the same record would add it twice.
  const std::uint64_t shift = piece.piece.disk_offset;
  for (std::uint64_t& offset : bound->offsets) offset += shift;
  if (!bound->images) return;
  for (ImageFacts& image : bound->images->images) {
    image.offset += shift;
    image.end += shift;
    if (image.inside) *image.inside += shift;
    // The table's offsets move with the image's, but its size is a length and stays.
    if (CertificateTable* table = image.certificate_table ? &*image.certificate_table : nullptr) {
      table->offset += shift;
      table->covered_begin += shift;
      table->covered_end += shift;
      table->checksum_offset += shift;
      table->directory_offset += shift;
    }
  }
}

}  // namespace veridune::cli
