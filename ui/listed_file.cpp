/*
 * Reopens a listed file and compares its length and header marks with what the search recorded.
 */
#include "ui/listed_file.h"

#include "ui/window_paths.h"

namespace veridune::ui {

std::wstring FailureText(const SystemError& error) { return WindowText(error.message); }

std::wstring ReopenListedFile(FileSystem& file_system, const WindowItem& item,
                              std::unique_ptr<ReadableFile>* file, std::uint64_t* length) {
  const std::wstring changed = L"文件在搜索之后已经改变。";
  // Kept local until the checks have passed, so a failure leaves *file and *length untouched.
  std::unique_ptr<ReadableFile> opened;
  std::uint64_t now = 0;
  if (const SystemError error =
          OpenPlainFile(file_system, CorePath(item.path), false, &opened, &now);
      error.failed()) {
    return FailureText(error);
  }
  // An item without a recorded length is checked by its headers alone.
  if (item.length && now != *item.length) return changed;
  for (const std::uint64_t offset : item.header_offsets) {
    std::uint8_t mz[2] = {};
    std::size_t got = 0;
    if (const SystemError error = opened->ReadAt(offset, mz, 2, &got); error.failed()) {
      return FailureText(error);
    }
    // A short read counts as a change, such as an offset that is now the file's last byte.
    if (got != 2 || mz[0] != 'M' || mz[1] != 'Z') return changed;
  }
  *file = std::move(opened);
  *length = now;
  return {};
}

}  // namespace veridune::ui
