/*
 * Writes the pieces that splitting and carving take from a listed file. OpenListedSource settles
 * first where the bytes come from, and its result is then handed to SplitListed and CarveListed,
 * which choose through FromSource between an open file, a recorded failure and the path. Both put
 * their pieces in the bound record and add failure messages to a shared list.
 */
#include "cli/listed_pieces.h"

#include "cli/bound_record.h"
#include "cli/disk_pieces.h"
#include "results/carve_file.h"
#include "results/decoded_images.h"
#include "results/split_file.h"
#include "search/walk.h"

namespace veridune::cli {
namespace {

// A split or carve from the open file, else the failure to open it again, else the file
// opened by its path once the output folder is made.
template <typename FromFile, typename FromPath>
SplitResult FromSource(const ListedSource& source, const NativeString& path, FromFile from_file,
                       FromPath from_path) {
  if (source.file != nullptr) return from_file(*source.file);
  // A failed reopening ends here as a failure; the path is tried only when no reopening failed.
  if (source.not_reopened.failed()) return NotOpened(path, source.not_reopened);
  return from_path();
}

}  // namespace

// The result may point into outcome.file, so outcome must outlive it. When the file was reopened,
// returning the source moves only the owning pointer, and source.file stays valid.
ListedSource OpenListedSource(ScannedNews& outcome) {
  ListedSource source;
  source.file = outcome.file.get();
  if (source.file == nullptr && outcome.folder) {
    std::uint64_t length;
    source.not_reopened =
        OpenPlainFileIn(*outcome.folder, outcome.name, false, &source.reopened, &length);
    source.file = source.reopened.get();
  }
  // A piece of a disk image cannot be opened again by its path.
  if (outcome.piece && source.file == nullptr && source.not_reopened.ok()) {
    // Setting an error makes FromSource report it instead of trying outcome.path, which names the
    // image and not the piece.
    source.not_reopened = {ErrorKind::kOther, "its scan did not complete"};
  }
  source.name = outcome.piece ? PieceSourceName(outcome.path, *outcome.piece) : outcome.path;
  return source;
}

void SplitListed(FileSystem& file_system, const NativeString& folder, const ScannedNews& outcome,
                 const ListedSource& source, BoundFile* bound, std::vector<std::string>* failures) {
  const Splitter splitter{file_system, folder};
  SplitResult split = FromSource(
      source, outcome.path,
      [&](ReadableFile& file) { return SplitFile(splitter, source.name, file, bound->offsets); },
      [&] { return SplitFile(splitter, source.name, bound->offsets); });
  // Pieces are kept even when a failure is reported beside them.
  bound->pieces = std::move(split.pieces);
  if (split.failure) failures->push_back(SplitFailureMessage(*split.failure));
}

void CarveListed(FileSystem& file_system, const NativeString& folder, const ScannedNews& outcome,
                 ListedSource& source, BoundFile* bound, std::vector<std::string>* failures) {
  // Encoded finds alone are reason enough to go on; with neither facts nor finds, nothing is
  // opened or written.
  if (!bound->images && bound->encoded.empty()) return;
  if (!bound->encoded.empty() && source.file == nullptr && source.not_reopened.ok()) {
    // The decoded images are read through views of the open file.
    std::uint64_t length = 0;
    // If this fails, source.file stays null and FromSource takes the path form below, which is
    // given no decoded images.
    if (OpenPlainFile(file_system, outcome.path, false, &source.reopened, &length).ok()) {
      source.file = source.reopened.get();
    }
  }
  // The length the scan saw is used, not that of a reopened file, since the facts and offsets come
  // from that scan.
  const std::uint64_t length = outcome.scan.length;
  const Splitter splitter{file_system, folder};
  // A named empty list lets the reference below bind without copying, for a file that has encoded
  // finds but no image facts.
  static const std::vector<ImageFacts> kNone;
  const std::vector<ImageFacts>& images = bound->images ? bound->images->images : kNone;
  // Filled before the carve and kept until it ends, because CarveFile works through the views this
  // object hands out.
  DecodedImages decoded;
  for (const EncodedFound& found : bound->encoded) {
    if (source.file != nullptr) decoded.Open(*source.file, length, found.image);
  }
  SplitResult carve = FromSource(
      source, outcome.path,
      [&](ReadableFile& file) {
        return CarveFile(splitter, source.name, file, length, images, decoded.in_views());
      },
      [&] { return CarveFile(splitter, source.name, length, images); });
  bound->carved = std::move(carve.pieces);
  if (carve.failure) failures->push_back(SplitFailureMessage(*carve.failure, "carve"));
}

}  // namespace veridune::cli
