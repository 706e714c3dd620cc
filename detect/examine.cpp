#include "detect/examine.h"

namespace veridune {

void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
                 const ScanOptions& options) {
  examiner.display.ShowExamining(path);
  const ScanResult result =
      ScanFile(examiner.file_system, examiner.signatures, path, options, &examiner.display);
  if (IsBound(result.header_offsets)) examiner.display.ShowBound(path, result.header_offsets);
  if (result.end != ScanEnd::kComplete) examiner.display.ShowScanFailure(path, result);
  examiner.display.ShowCount(files_examined);
}

}  // namespace veridune
