// Examining one file: status, scan, record when bound, count.
#pragma once

#include <cstdint>

#include "detect/results_store.h"
#include "detect/scanner.h"

namespace veridune {

// Whoever shows a search: the window, the command-line companion, a recorder in tests.
class ExamineDisplay : public ScanProgress {
 public:
  // A file is about to be scanned (the status line; the window repaints at once).
  virtual void ShowExamining(const NativeString& /*path*/) {}
  // The file is longer than the scan's length limit and was not read.
  virtual void ShowTooLong(const NativeString& /*path*/) {}
  // The scan ended early: the file could not be opened or read. Headers found before the
  // failure are still recorded.
  virtual void ShowScanFailure(const NativeString& /*path*/, const ScanResult& /*result*/) {}
  // A bound file was appended to the results at index.
  virtual void ShowListed(std::size_t /*index*/) {}
  // The count line: files examined so far in this search, files listed.
  virtual void ShowCount(std::int64_t /*files_examined*/, std::size_t /*listed*/) {}
};

struct Examiner {
  FileSystem& file_system;
  const Signatures& signatures;
  ScanOptions options;
  ResultsStore& results;
  ExamineDisplay& display;
};

// Examines one file, which the caller has already counted in files_examined.
void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path);

}  // namespace veridune
