/*
 * Opens a file by name inside an open folder and hands it over together with the length found on
 * that same open file.
 */
#include "platform/open_folder.h"

namespace veridune {

SystemError OpenPlainFileIn(const OpenFolder& folder, const NativeString& name,
                            bool listing_says_plain_file, std::unique_ptr<ReadableFile>* file,
                            std::uint64_t* length) {
  std::unique_ptr<ReadableFile> opened;
  if (SystemError error = folder.OpenFile(name, listing_says_plain_file, &opened); error.failed()) {
    return error;
  }
  // On failure opened closes the file and *file stays untouched.
  if (SystemError error = opened->LengthAtOpening(length); error.failed()) return error;
  *file = std::move(opened);
  return {};
}

}  // namespace veridune
