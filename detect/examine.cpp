#include "detect/examine.h"

namespace veridune {

void ExamineFile(const Examiner& examiner, std::int64_t files_examined,
                 const NativeString& path) {
  examiner.display.ShowExamining(path);
  ScanResult result = ScanFile(examiner.file_system, examiner.signatures, path, examiner.options,
                               &examiner.display);
  if (result.end == ScanEnd::kTooLong) examiner.display.ShowTooLong(path);
  if (IsListed(result.offsets_text)) {
    const std::size_t index = examiner.results.Append({path, result.offsets_text});
    examiner.display.ShowListed(index);
  }
  if (result.end != ScanEnd::kComplete && result.end != ScanEnd::kTooLong) {
    examiner.display.ShowScanFailure(path, result);
  }
  examiner.display.ShowCount(files_examined, examiner.results.size());
}

}  // namespace veridune
