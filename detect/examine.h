// Examining one file: status, scan, the file shown when bound, count.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/scanner.h"
#include "platform/open_folder.h"

namespace veridune {

// Whoever shows a search as it goes: the window, a recorder in tests. (The command-line
// companion scans on several threads and reports whole records in walk order: cli/report.h.)
class ExamineDisplay : public ScanProgress {
 public:
  // A file is about to be scanned (the status line; the window repaints at once).
  virtual void ShowExamining(const NativeString& /*path*/) {}
  // The scan ended early: the file could not be opened or read. A file bound by the headers
  // found before the failure is still shown.
  virtual void ShowScanFailure(const NativeString& /*path*/, const ScanResult& /*result*/) {}
  // A bound file: its scan, with the 0-based offsets of its headers and the length it read.
  virtual void ShowBound(const NativeString& /*path*/, const ScanResult& /*result*/) {}
  // The count line: files examined so far in this search.
  virtual void ShowCount(std::int64_t /*files_examined*/) {}
};

// The reading of one file by its path: opened (OpenPlainFile), its length taken from the open
// file, then scanned into block with the progress; closed at the end. A file that cannot be
// opened gives kNotOpened.
ScanResult ScanPath(FileSystem& file_system, const Signatures& signatures, const NativeString& path,
                    bool listing_says_plain_file, BlockBuffer& block,
                    ScanProgress* progress = nullptr);

// The same for the file name in a folder held open, opened there (OpenPlainFileIn): what a
// walk found, at whatever depth.
ScanResult ScanFileIn(const OpenFolder& folder, const NativeString& name,
                      bool listing_says_plain_file, const Signatures& signatures,
                      BlockBuffer& block, ScanProgress* progress = nullptr);

// A scan of an open file in place of ScanFile, for an examiner whose owner looks for more than
// headers in the same pass (the window's search for programs stored encoded, ui/): chosen above
// detect, which knows of what it finds only whether that lists the file.
class FileScan {
 public:
  virtual ~FileScan() = default;
  // Scans as ScanFile does. *listed: what was found besides the headers lists the file even
  // where they do not make it bound.
  virtual ScanResult Scan(ReadableFile& file, std::uint64_t length, const Signatures& signatures,
                          BlockBuffer& block, ScanProgress* progress, bool* listed) = 0;
};

struct Examiner {
  FileSystem& file_system;
  const Signatures& signatures;
  ExamineDisplay& display;
  BlockBuffer& block;        // kept by the examiner's owner from file to file
  FileScan* scan = nullptr;  // none: ScanFile
};

// Examines one file by its path (one named by the user), which the caller has already counted
// in files_examined. It is shown bound when its headers make it so, or its examiner's scan says
// it is listed.
void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path);

// The same for the file name in a folder held open (ScanFileIn); path is what is shown.
void ExamineFileIn(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
                   const OpenFolder& folder, const NativeString& name,
                   bool listing_says_plain_file);

}  // namespace veridune
