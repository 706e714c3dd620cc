// What veridune-cli writes: one printer for people, one for programs (JSON Lines).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/encoded_found.h"
#include "cli/output.h"
#include "filesystems/found_in_disk.h"
#include "image/file_images.h"
#include "image/signature_check.h"
#include "platform/native_string.h"

namespace veridune::cli {

struct BoundFile {
  NativeString path;
  std::uint64_t size = 0;
  std::vector<std::uint64_t> offsets;  // 0-based, ascending
  bool split = false;                  // --split was given: pieces is meaningful
  std::vector<NativeString> pieces;    // the pieces written whole
  // The facts of its images and the hashes; none when they could not be read.
  std::optional<FileImages> images;
  bool hash = false;    // --hash was given: the hashes are reported
  bool hashed = false;  // and the digests in images are there (else they could not be taken)
  bool carve = false;   // --carve was given: carved is meaningful
  std::vector<NativeString> carved;  // the carved files written whole
  // --verify was given: signatures is meaningful, one element an image of images (none when
  // they could not be read), empty for an image that has no certificate table.
  bool verify = false;
  std::vector<std::optional<ImageSignatures>> signatures;
  bool decode = false;                // --decode was given: encoded is meaningful
  std::vector<EncodedFound> encoded;  // in file order
  // A piece of a disk image read through its file systems (path is the image's): where it
  // lies, and the text report's words for it (DescribePiece).
  std::optional<filesystems::Within> within;
  std::string where;
};

// The CLI's display. It is not the window's ExamineDisplay (detect/examine.h), which is told
// of each file as its scan goes (begun, progress steps, bound, count): the CLI scans on several
// threads at once, so that news has no one order here. It hears of each file afterwards, in
// walk order (cli/ordered_scan.h), with the facts of its images, and writes a whole record.
class Report {
 public:
  virtual ~Report() = default;
  // The bytes of a bound file's record, from the file alone: made on any thread (a worker, so
  // that the one thread that writes in walk order only writes them).
  virtual std::string Record(const BoundFile& file) const = 0;
  void WriteRecord(const std::string& record) { out_.Write(record); }
  void Bound(const BoundFile& file) { WriteRecord(Record(file)); }
  // A path, folder, file or split that failed.
  virtual void Error(const NativeString& path, const std::string& message) = 0;
  // Something worth knowing that is no failure (a folder not entered).
  virtual void Note(const NativeString& path, const std::string& message) = 0;
  virtual void Summary(std::int64_t examined, std::int64_t bound, std::int64_t errors) = 0;

 protected:
  explicit Report(Output& out) : out_(out) {}
  Output& out_;
};

// Both write records to out; the text report writes failures and notes to err, the JSON one
// only its notes.
std::unique_ptr<Report> MakeTextReport(Output& out, std::FILE* err);
std::unique_ptr<Report> MakeJsonReport(Output& out, std::FILE* err);

// "1,234,567".
std::string WithThousandsSeparators(std::uint64_t value);

}  // namespace veridune::cli
