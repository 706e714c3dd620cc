#include "detect/examine.h"

#include <memory>

namespace veridune {

ScanResult ScanPath(FileSystem& file_system, const Signatures& signatures, const NativeString& path,
                    bool listing_says_plain_file, BlockBuffer& block, ScanProgress* progress) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  if (SystemError error = OpenPlainFile(file_system, path, listing_says_plain_file, &file, &length);
      error.failed()) {
    return ScanResult::NotOpened(error);
  }
  return ScanFile(*file, length, signatures, block, progress);
}

void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
                 bool listing_says_plain_file) {
  examiner.display.ShowExamining(path);
  const ScanResult result = ScanPath(examiner.file_system, examiner.signatures, path,
                                     listing_says_plain_file, examiner.block, &examiner.display);
  if (IsBound(result.header_offsets)) examiner.display.ShowBound(path, result.header_offsets);
  if (result.end != ScanEnd::kComplete) examiner.display.ShowScanFailure(path, result);
  examiner.display.ShowCount(files_examined);
}

}  // namespace veridune
