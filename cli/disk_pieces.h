// A disk image read through its file systems (--file-systems), as the CLI's scan takes it:
// each piece of the disk (filesystems/found_in_disk.h) scanned in the image's place, in
// PiecesToScan's order, and listed by its own rule.
#pragma once

#include <memory>
#include <string>

#include "cli/ordered_scan.h"
#include "cli/report.h"
#include "cli/scan_news.h"
#include "detect/scanner.h"
#include "filesystems/disk_image.h"
#include "filesystems/found_in_disk.h"
#include "search/walk.h"

namespace veridune::cli {

// Carried with a piece through the scan to its delivery.
struct DiskPiece {
  std::shared_ptr<const filesystems::OpenedDisk> disk;
  filesystems::FoundInDisk piece;
};

// A file in a file system holds bound headers by the plain rule; any header in a stretch no
// file claims, or in a volume read raw, is listed.
bool PieceListed(const DiskPiece& piece, const ScanResult& scan);

// Whether a piece is scanned under --limit, --multi-ext and --exclude: a file's name inside
// the image as the walk would judge it on disk (no part of its path excluded); every other
// piece is.
bool PiecePasses(const SearchOptions& options, const DiskPiece& piece);

// The source name a piece's split or carve is named after: the image's file name (its dots
// made "_") and the piece's, with no separator (so never a path outside the output folder):
// "disk_E01_photo.jpg", "disk_E01_unallocated_51380224".
NativeString PieceSourceName(const NativeString& image, const DiskPiece& piece);

// Where the piece lies, for the reports, and its offsets made the disk's for a stretch or a
// raw volume (every offset of its images' facts with them). After its split and carve, which
// read the piece's own offsets.
void PutPlace(const DiskPiece& piece, BoundFile* bound);

// Opens the disk image at path and adds its pieces to scan in its place, with a note of each
// volume read raw and of each file not mapped in theirs; false (nothing added) when path cannot
// be opened as one, to be scanned as the plain file it is. Adds no more once stopped is set
// (by the deliveries, on this thread: the report cannot be written).
bool AddDiskImage(FileSystem& file_system, const NativeString& path, const SearchOptions& options,
                  const bool& stopped, OrderedScan<ScanNews>& scan);

}  // namespace veridune::cli
