/*
 * Opens one file, by its path or by its name in an open folder, scans it and, for an examiner,
 * reports the outcome to the display. Both ways of opening yield an Opened, which carries either
 * the file or its error, so the scanning and reporting after it are shared. The display hears of
 * the file before it is opened, then of what was found, of a failure and last of the count.
 */
#include "detect/examine.h"

#include <memory>

namespace veridune {
namespace {

// A file opened for its scan, or why it could not be.
struct Opened {
  SystemError error;
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
};

Opened OpenPath(FileSystem& file_system, const NativeString& path, bool listing_says_plain_file) {
  Opened opened;
  opened.error =
      OpenPlainFile(file_system, path, listing_says_plain_file, &opened.file, &opened.length);
  return opened;
}

Opened OpenIn(const OpenFolder& folder, const NativeString& name, bool listing_says_plain_file) {
  Opened opened;
  opened.error =
      OpenPlainFileIn(folder, name, listing_says_plain_file, &opened.file, &opened.length);
  return opened;
}

// Scans the file opened: by scan where one is given.
ScanResult ScanOpened(const Opened& opened, const Signatures& signatures, BlockBuffer& block,
                      ScanProgress* progress, FileScan* scan = nullptr, bool* listed = nullptr) {
  // On an error there is no file to dereference, so this test must come before both scans.
  if (opened.error.failed()) return ScanResult::NotOpened(opened.error);
  if (scan != nullptr) {
    return scan->Scan(*opened.file, opened.length, signatures, block, progress, listed);
  }
  return ScanFile(*opened.file, opened.length, signatures, block, progress);
}

// What either examination shows after its scan, the file closed.
void Examine(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
             Opened opened) {
  // Stays false unless the examiner has its own FileScan, since ScanFile is not given it. Without
  // one, the headers alone decide whether the file is shown.
  bool listed = false;
  const ScanResult result = ScanOpened(opened, examiner.signatures, examiner.block,
                                       &examiner.display, examiner.scan, &listed);
  // Closed before the display calls, so the file is not held open while they run; they need just
  // the path and the result.
  opened.file.reset();
  if (IsBound(result.header_offsets) || listed) examiner.display.ShowBound(path, result);
  // Not an alternative to the test above: a read that fails after enough headers were found gives
  // both ShowBound and ShowScanFailure.
  if (result.end != ScanEnd::kComplete) examiner.display.ShowScanFailure(path, result);
  examiner.display.ShowCount(files_examined);
}

}  // namespace

ScanResult ScanPath(FileSystem& file_system, const Signatures& signatures, const NativeString& path,
                    bool listing_says_plain_file, BlockBuffer& block, ScanProgress* progress) {
  // The temporary Opened lives until the scan returns, so the file stays open throughout it and is
  // closed here.
  return ScanOpened(OpenPath(file_system, path, listing_says_plain_file), signatures, block,
                    progress);
}

ScanResult ScanFileIn(const OpenFolder& folder, const NativeString& name,
                      bool listing_says_plain_file, const Signatures& signatures,
                      BlockBuffer& block, ScanProgress* progress) {
  return ScanOpened(OpenIn(folder, name, listing_says_plain_file), signatures, block, progress);
}

void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path) {
  examiner.display.ShowExamining(path);
  Examine(examiner, files_examined, path, OpenPath(examiner.file_system, path, false));
}

void ExamineFileIn(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
                   const OpenFolder& folder, const NativeString& name,
                   bool listing_says_plain_file) {
  examiner.display.ShowExamining(path);
  Examine(examiner, files_examined, path, OpenIn(folder, name, listing_says_plain_file));
}

}  // namespace veridune
