/*
 * Presents what is known of a bound file in two forms: keys of a JSON record, and indented lines
 * for the terminal. PutFacts builds the record's part through ImageJson, while HeaderLines,
 * FileHashLine and CarvedLines each return finished text. The two forms treat unknown facts
 * differently: JSON keeps an image's key with null, whereas the text mostly leaves the fact out.
 * Nothing here reads a file or keeps state; the facts, digests and paths must already be in the
 * BoundFile.
 */
#include "cli/image_facts_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cli/json_path.h"
#include "cli/terminal_text.h"

namespace veridune::cli {
namespace {

using json = nlohmann::ordered_json;

constexpr std::size_t kColumns = 100;
constexpr std::size_t kFactsColumn = 24;  // where the facts start, after the offset

// 65536 becomes "65536 (0x10000)". The longest text, with 20 decimal and 16 hexadecimal digits,
// takes 41 characters and the terminator, so it fits.
std::string OffsetText(std::uint64_t offset) {
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 " (0x%" PRIX64 ")", offset, offset);
  return text;
}

// Tests presence, not the value, so a known false or 0 is kept and only an unknown becomes null.
template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Parts joined by ", " onto lines of at most kColumns, continuation lines at the facts column.
std::string Wrap(const std::string& head, const std::vector<std::string>& parts) {
  std::string text = head;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string piece = k == 0 ? parts[k] : ", " + parts[k];
    // Measured from line_start because text also holds the earlier lines. The first part stays
    // beside head whatever its length.
    if (k > 0 && text.size() - line_start + piece.size() > kColumns) {
      text += ",\n";
      line_start = text.size();
      text += std::string(kFactsColumn, ' ') + parts[k];
    } else {
      text += piece;
    }
  }
  return text + "\n";
}

}  // namespace

// The ordered JSON type keeps keys as they are inserted, so the order of these statements is the
// order of the output.
json ImageJson(const ImageFacts& image) {
  json record;
  record["offset"] = image.offset;
  record["format"] = FormatName(image.format);
  // Given only for a format that has no name of its own here; for the others the key is null.
  record["signature"] = image.format == ImageFormat::kOther && !image.signature.empty()
                            ? json(image.signature)
                            : json(nullptr);
  record["machine"] = image.machine ? json(MachineName(*image.machine)) : json(nullptr);
  record["kind"] = image.kind ? json(KindName(*image.kind)) : json(nullptr);
  record["subsystem"] = image.subsystem ? json(SubsystemName(image)) : json(nullptr);
  record["dotnet"] = OrNull(image.dotnet);
  record["signed"] = OrNull(image.is_signed);
  record["timestamp"] = OrNull(image.timestamp);
  record["size"] = OrNull(image.size);
  record["truncated"] = image.truncated;
  record["placement"] = PlacementName(image.placement);
  record["inside"] = OrNull(image.inside);
  record["overlay"] = OrNull(image.overlay);
  return record;
}

void PutFacts(json& record, const BoundFile& file) {
  // Not asked for: no key. Asked for and not taken: null.
  if (file.hash)
    record["sha256"] = file.hashed && file.images ? json(HexDigest(file.images->sha256)) : json();
  if (file.images) {
    json images = json::array();
    for (std::size_t k = 0; k < file.images->images.size(); ++k) {
      json image = ImageJson(file.images->images[k]);
      if (file.hash) {
        // image_sha256 runs parallel to images, so hashed facts must hold a digest for every
        // image.
        image["sha256"] = file.hashed ? json(HexDigest(file.images->image_sha256[k])) : json();
      }
      images.push_back(std::move(image));
    }
    record["images"] = images;
  } else {
    record["images"] = nullptr;
  }
  if (file.carve) PutPaths(record, "carved", file.carved);
}

// k must be a valid index into offsets. The facts are used only if the image at k has the same
// offset; otherwise the line shows the offset alone, so that no header gets another's facts.
std::string HeaderLines(const BoundFile& file, std::size_t k) {
  const std::string offset = "    " + OffsetText(file.offsets[k]);
  if (!file.images || k >= file.images->images.size() ||
      file.images->images[k].offset != file.offsets[k]) {
    return offset + "\n";
  }
  const ImageFacts& image = file.images->images[k];
  std::string name = FormatName(image.format);
  if (image.format == ImageFormat::kOther && !image.signature.empty()) {
    name += " " + image.signature;
  }
  if (image.machine) name += " " + MachineName(*image.machine);
  if (image.subsystem) {
    const std::string subsystem = SubsystemName(image);
    name += " " + (subsystem == "gui" ? std::string("GUI") : subsystem);
  }
  if (image.kind) name += " " + KindName(*image.kind);
  std::vector<std::string> parts = {name};
  parts.push_back(image.size ? WithThousandsSeparators(*image.size) + " bytes" : "size unknown");
  if (image.truncated) parts.push_back("truncated");
  // Without a known enclosing offset the placement's plain name is shown instead.
  if (image.placement == Placement::kInside && image.inside) {
    parts.push_back("inside " + OffsetText(*image.inside));
  } else {
    parts.push_back(PlacementName(image.placement));
  }
  // An unknown overlay and an empty one are both left out here, while the JSON tells null from 0.
  // The two flags below work the same way.
  if (image.overlay.value_or(0) > 0) {
    parts.push_back("overlay " + WithThousandsSeparators(*image.overlay) + " bytes");
  }
  if (image.dotnet.value_or(false)) parts.push_back(".NET");
  if (image.is_signed.value_or(false)) parts.push_back("signed");
  // Pads short offsets to the facts column: "    0 (0x0)" is 11 characters and gets 13 spaces.
  // Past 22 characters, as with 1073741824 (27), two spaces follow and the facts start further
  // right.
  const std::string head =
      offset +
      std::string(offset.size() + 2 <= kFactsColumn ? kFactsColumn - offset.size() : 2, ' ');
  if (!file.hashed) return Wrap(head, parts);
  return Wrap(head, parts) + std::string(kFactsColumn, ' ') + "sha256 " +
         HexDigest(file.images->image_sha256[k]) + "\n";
}

// Empty when no hashes were taken, so the result can be appended without a test.
std::string FileHashLine(const BoundFile& file) {
  if (!file.hashed || !file.images) return "";
  return "  sha256:  " + HexDigest(file.images->sha256) + "\n";
}

// Carving that was asked for but yielded nothing still prints a count of 0; only when it was not
// asked for is the text empty.
std::string CarvedLines(const BoundFile& file) {
  if (!file.carve) return "";
  std::string text = "  carved:  " + std::to_string(file.carved.size()) + "\n";
  for (const NativeString& piece : file.carved) text += "    " + TerminalText(piece) + "\n";
  return text;
}

}  // namespace veridune::cli
