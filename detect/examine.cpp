/*
 * Scans one file and tells the display about it in a fixed order: the path before the scan, then a
 * bound file, a failure and the count. The two ways in, by path or by name within an open folder,
 * differ only in how they open the file; ScanOpened and the Examine template hold what they share.
 * The display also receives the scan's progress, and the file is closed again before its result is
 * shown.
 */
#include "detect/examine.h"

#include <memory>

namespace veridune {
namespace {

ScanResult ScanOpened(const SystemError& not_opened, ReadableFile* file, std::uint64_t length,
                      const Signatures& signatures, BlockBuffer& block, ScanProgress* progress) {
  // Checked before file is dereferenced, since a failed open may leave it null.
  if (not_opened.failed()) return ScanResult::NotOpened(not_opened);
  return ScanFile(*file, length, signatures, block, progress);
}

// What either examination shows around its scan.
template <typename Scan>
void Examine(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
             const Scan& scan) {
  examiner.display.ShowExamining(path);
  const ScanResult result = scan();
  if (IsBound(result.header_offsets)) examiner.display.ShowBound(path, result);
  if (result.end != ScanEnd::kComplete) examiner.display.ShowScanFailure(path, result);
  // Shown after a failed open too, as the caller counted the file beforehand.
  examiner.display.ShowCount(files_examined);
}

}  // namespace

ScanResult ScanPath(FileSystem& file_system, const Signatures& signatures, const NativeString& path,
                    bool listing_says_plain_file, BlockBuffer& block, ScanProgress* progress) {
  // Owns the open file until the return, when ScanOpened has finished with the raw pointer.
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  const SystemError error =
      OpenPlainFile(file_system, path, listing_says_plain_file, &file, &length);
  return ScanOpened(error, file.get(), length, signatures, block, progress);
}

ScanResult ScanFileIn(const OpenFolder& folder, const NativeString& name,
                      bool listing_says_plain_file, const Signatures& signatures,
                      BlockBuffer& block, ScanProgress* progress) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  const SystemError error = OpenPlainFileIn(folder, name, listing_says_plain_file, &file, &length);
  return ScanOpened(error, file.get(), length, signatures, block, progress);
}

void ExamineFile(const Examiner& examiner, std::int64_t files_examined, const NativeString& path) {
  Examine(examiner, files_examined, path, [&] {
    // The false is for a path that no folder listing has described as a plain file.
    return ScanPath(examiner.file_system, examiner.signatures, path, false, examiner.block,
                    &examiner.display);
  });
}

void ExamineFileIn(const Examiner& examiner, std::int64_t files_examined, const NativeString& path,
                   const OpenFolder& folder, const NativeString& name,
                   bool listing_says_plain_file) {
  Examine(examiner, files_examined, path, [&] {
    return ScanFileIn(folder, name, listing_says_plain_file, examiner.signatures, examiner.block,
                      &examiner.display);
  });
}

}  // namespace veridune
