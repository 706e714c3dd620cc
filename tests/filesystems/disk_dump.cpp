// Reads disk images the way a scan does (the lister in its child, the listing parsed, every
// piece read through its runs and scanned) and prints what it found, one JSON line a thing,
// for the comparison with The Sleuth Kit's own tools (filesystems_test.py).
//
//   disk_dump LISTER IMAGE
//   disk_dump LISTER IMAGE --flips N --seed S --bound-ms T --range FROM:TO...
//
// The second form is the fault test: N copies of the image, each with a few bytes flipped in
// the ranges given, each listed with a time limit; every run must end within T ms with
// records or an error. It prints a summary and fails on a run that did not. Its arguments
// are UTF-8 (on Windows, ASCII: the tests give it such paths).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "detect/block_buffer.h"
#include "detect/scanner.h"
#include "filesystems/disk_image.h"
#include "filesystems/found_in_disk.h"
#include "platform/sha256.h"

namespace {

using namespace veridune;
using namespace veridune::filesystems;
using Json = nlohmann::ordered_json;

const char* AreaName(Area area) {
  switch (area) {
    case Area::kFile:
      return "file";
    case Area::kUnallocated:
      return "unallocated";
    case Area::kSlack:
      return "slack";
    case Area::kVolume:
      return "volume";
    case Area::kUnpartitioned:
      return "unpartitioned";
  }
  return "?";
}

// Reads the piece whole for its hash, and scans it for headers.
void ReadPiece(ReadableFile& disk, const FoundInDisk& piece, Json* record, BlockBuffer& block) {
  std::unique_ptr<ReadableFile> file;
  SystemError error = OpenPiece(disk, piece, &file);
  std::uint64_t length = 0;
  if (error.ok()) error = file->Length(&length);
  if (error.failed()) {
    if (record != nullptr) (*record)["error"] = error.message;
    return;
  }
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1 << 16);
  // The fault test only scans: it asks whether each run ends, not what its bytes are.
  for (std::uint64_t at = 0; record != nullptr && at < length;) {
    std::size_t got = 0;
    error = file->ReadAt(at, buffer.data(), buffer.size(), &got);
    if (error.failed() || got == 0) break;
    hash.Update(buffer.data(), got);
    at += got;
  }
  static const Signatures signatures;
  if (record == nullptr) {
    (void)ScanFile(*file, length, signatures, block);
    return;
  }
  if (error.failed()) {
    (*record)["error"] = error.message;
    return;
  }
  (*record)["length"] = length;
  (*record)["sha256"] = HexDigest(hash.Finish());
  const ScanResult scan = ScanFile(*file, length, signatures, block);
  Json headers = Json::array();
  for (std::uint64_t offset : scan.header_offsets) headers.push_back(piece.disk_offset + offset);
  (*record)["headers"] = headers;
  if (scan.error.failed()) (*record)["error"] = scan.error.message;
}

void Print(const Json& record) {
  std::puts(record.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

struct Outcome {
  bool opened = false;
  std::size_t volumes_failed = 0;
  std::size_t pieces = 0;
};

Outcome Dump(const ListerSettings& settings, const std::string& image, bool print) {
  Outcome outcome;
  OpenedDisk opened;
  const SystemError error = OpenDiskImage(RealFileSystem(), settings, FromUtf8(image), &opened);
  if (error.failed()) {
    if (print) Print({{"error", error.message}});
    return outcome;
  }
  outcome.opened = true;
  const DiskListing& listing = opened.listing;
  ReadableFile* disk = opened.disk.get();
  if (print) {
    Print({{"disk", listing.disk_size},
           {"image_type", listing.image_type},
           {"segments", opened.segments.size()},
           {"served", opened.served}});
  }
  for (const ListedVolume& volume : listing.volumes) {
    if (!volume.error.empty()) ++outcome.volumes_failed;
    if (!print) continue;
    Json record = {{"volume", volume.offset}, {"length", volume.length}};
    record["file_system"] = volume.file_system.empty() ? Json() : Json(volume.file_system);
    record["cluster_size"] = volume.cluster_size;
    record["error"] = volume.error.empty() ? Json() : Json(VolumeErrorText(volume));
    Print(record);
  }
  BlockBuffer block;
  for (const FoundInDisk& piece : PiecesToScan(listing)) {
    ++outcome.pieces;
    Json record = {{"area", AreaName(piece.area)},
                   {"volume", WithinOf(listing, piece).volume},
                   {"where", DescribePiece(listing, piece, 0)}};
    if (piece.file) {
      const ListedFile& file = listing.files[*piece.file];
      record["path"] = FilePathText(file);
      record["meta"] = file.meta;
      record["allocated"] = file.allocated;
      if (file.not_mapped) record["not_mapped"] = true;
    }
    if (piece.area != Area::kFile) record["disk_offset"] = piece.disk_offset;
    ReadPiece(*disk, piece, print ? &record : nullptr, block);
    if (print) Print(record);
  }
  return outcome;
}

int Flips(const ListerSettings& settings, const std::string& image, int flips, unsigned seed,
          long bound_ms, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  std::ifstream in(image, std::ios::binary);
  const std::vector<char> original((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::mt19937 random(seed);
  const std::string copy_path = image + ".flipped";
  std::ofstream(copy_path, std::ios::binary | std::ios::trunc)
      .write(original.data(), static_cast<std::streamsize>(original.size()));
  int late = 0, failed_volumes = 0, listed = 0;
  long most_ms = 0;
  std::vector<std::uint64_t> flipped;  // put back before the next copy's flips
  for (int i = 0; i < flips; ++i) {
    std::fstream copy(copy_path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint64_t at : flipped) {
      copy.seekp(static_cast<std::streamoff>(at));
      copy.put(original[at]);
    }
    flipped.clear();
    const int count = 1 + static_cast<int>(random() % 16);
    for (int k = 0; k < count; ++k) {
      const auto& range = ranges[random() % ranges.size()];
      const std::uint64_t at = range.first + random() % (range.second - range.first);
      if (at >= original.size()) continue;
      copy.seekp(static_cast<std::streamoff>(at));
      copy.put(static_cast<char>(original[at] ^ (1 + random() % 255)));
      flipped.push_back(at);
    }
    copy.close();
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Dump(settings, copy_path, false);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    most_ms = std::max(most_ms, ms);
    if (ms > bound_ms || !outcome.opened || outcome.pieces == 0) ++late;
    if (outcome.volumes_failed > 0) ++failed_volumes;
    if (outcome.volumes_failed == 0) ++listed;
  }
  std::remove(copy_path.c_str());
  Print({{"runs", flips},
         {"listed", listed},
         {"with_volume_error", failed_volumes},
         {"out_of_bound", late},
         {"most_ms", most_ms}});
  return late == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(
        "usage: disk_dump LISTER IMAGE [--flips N --seed S --bound-ms T --time-limit-ms L"
        " --range FROM:TO...]\n",
        stderr);
    return 2;
  }
  ListerSettings settings;
  settings.program = FromUtf8(argv[1]);
  const std::string image = argv[2];
  int flips = 0;
  unsigned seed = 1;
  long bound_ms = 10000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--flips") flips = std::atoi(value.c_str());
    if (option == "--seed") seed = static_cast<unsigned>(std::atoi(value.c_str()));
    if (option == "--bound-ms") bound_ms = std::atol(value.c_str());
    if (option == "--time-limit-ms")
      settings.time_limit = std::chrono::milliseconds(std::atol(value.c_str()));
    if (option == "--memory-mb")
      settings.limits.memory_bytes = std::strtoull(value.c_str(), nullptr, 10) << 20;
    if (option == "--range") {
      const std::size_t colon = value.find(':');
      const std::uint64_t from = std::strtoull(value.substr(0, colon).c_str(), nullptr, 10);
      const std::uint64_t to = std::strtoull(value.substr(colon + 1).c_str(), nullptr, 10);
      if (to > from) ranges.push_back({from, to});
    }
  }
  if (flips > 0) {
    if (ranges.empty()) return 2;
    return Flips(settings, image, flips, seed, bound_ms, ranges);
  }
  Dump(settings, image, true);
  return 0;
}
