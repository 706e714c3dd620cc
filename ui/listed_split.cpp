/*
 * Splits a listed file: an item without encoded programs goes straight to SplitFile by path, any
 * other is opened here once, and that one open file serves both its plain pieces and the views of
 * its programs.
 */
#include "ui/listed_split.h"

#include <memory>

#include "results/decoded_images.h"
#include "ui/window_paths.h"

namespace veridune::ui {

SplitResult SplitListedFile(FileSystem& file_system, const std::wstring& program_folder,
                            const WindowItem& item) {
  const Splitter splitter{file_system, CorePath(program_folder)};
  const NativeString source = CorePath(item.path);
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  if (item.encoded.empty()) return SplitFile(splitter, source, item.header_offsets);
  if (const SystemError error = OpenPlainFile(file_system, source, false, &file, &length);
      error.failed()) {
    // As a split that opens its file once its folder is made.
    SplitResult result = SplitFile(splitter, source, {});
    if (!result.failure) result.failure = SplitFailure{SplitStep::kOpenSource, source, error};
    return result;
  }
  DecodedImages decoded;
  bool all_there = true;
  for (const decode::EncodedImage& image : item.encoded) {
    // Open stands to the left of && so that it is called for every image, even after one has
    // failed, and the rest can still be written.
    all_there = decoded.Open(*file, length, image) && all_there;
  }
  SplitResult result = SplitFile(splitter, source, *file, item.header_offsets, decoded.in_views());
  if (!all_there && !result.failure) {
    result.failure = SplitFailure{SplitStep::kSourceChanged, source, {}};
  }
  return result;
}

}  // namespace veridune::ui
