// What the CLI's walk and workers hand to its report, in walk order (cli/ordered_scan.h): a
// scanned file, or a note of a folder kept in its place among them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/encoded_found.h"
#include "detect/scanner.h"
#include "image/bound_file.h"
#include "platform/open_folder.h"

namespace veridune::cli {

struct DiskPiece;

struct ScannedNews {
  NativeString path;
  ScanResult scan;
  // Bound, its scan complete: what was read of it on its worker (ReadBoundFile).
  std::optional<BoundFileReport> read;
  // With --decode: its encoded images, confirmed and read through their views on its worker,
  // and why they could not all be read.
  std::vector<EncodedFound> encoded;
  SystemError encoded_error;
  // With --split or --carve: the file its scan read, kept open for them; else, found by a
  // walk, the folder that listed it and its name there, to open it again where it was found.
  std::unique_ptr<ReadableFile> file;
  std::shared_ptr<const OpenFolder> folder;
  NativeString name;
  // A piece of a disk image read through its file systems (cli/disk_pieces.h); else none.
  std::shared_ptr<const DiskPiece> piece;
  // Listed, with neither --split nor --carve: its record as the report writes it, made on its
  // worker, and what failed of it (read, encoded images), said after it.
  std::optional<std::string> record;
  std::vector<std::string> failures;
};

// A failure inside a disk image, in its place among the image's pieces: a volume whose file
// system could not be read, a file whose content cannot be read from the disk.
struct DiskErrorNews {
  NativeString image;
  std::string message;
};

struct FolderFailedNews {
  NativeString folder;
  SystemError error;
};

struct FolderCycleNews {
  NativeString folder;
};

using ScanNews = std::variant<ScannedNews, FolderFailedNews, FolderCycleNews, DiskErrorNews>;

}  // namespace veridune::cli
