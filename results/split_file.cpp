#include "results/split_file.h"

#include "results/decoded_images.h"
#include "results/piece_writer.h"
#include "search/native_path.h"

namespace veridune {
namespace {

// file: the source open, or null to open it once the folder is made.
SplitResult Split(const Splitter& splitter, const NativeString& source, ReadableFile* file,
                  const std::vector<std::uint64_t>& header_offsets,
                  const std::vector<ImageInView>& in_views = {}) {
  PieceWriter writer(splitter, source, file);
  if (!writer.MakeFolder()) return writer.TakeResult();
  std::uint64_t length = 0;
  if ((header_offsets.empty() && in_views.empty()) || !writer.OpenSource(&length)) {
    return writer.TakeResult();
  }
  // The last header's M must still be there.
  if (!header_offsets.empty() && length <= header_offsets.back()) {
    writer.SourceChanged();
    return writer.TakeResult();
  }
  for (std::size_t k = 0; k < header_offsets.size(); ++k) {
    // To the next header or the end.
    const std::uint64_t begin = header_offsets[k];
    const std::uint64_t end = k + 1 < header_offsets.size() ? header_offsets[k + 1] : length;
    if (!writer.WritePiece(writer.PieceName(k + 1) + VERIDUNE_NATIVE(".exe"), begin, end)) {
      return writer.TakeResult();
    }
  }
  WriteDecodedImages(writer, in_views);
  return writer.TakeResult();
}

}  // namespace

SplitResult SplitFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      const std::vector<std::uint64_t>& header_offsets) {
  return Split(splitter, source, &file, header_offsets);
}

SplitResult SplitFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      const std::vector<std::uint64_t>& header_offsets,
                      const std::vector<ImageInView>& in_views) {
  return Split(splitter, source, &file, header_offsets, in_views);
}

SplitResult SplitFile(const Splitter& splitter, const NativeString& source,
                      const std::vector<std::uint64_t>& header_offsets) {
  return Split(splitter, source, nullptr, header_offsets);
}

NativeString SplitBaseName(const NativeString& source) {
  const NativeString name = FileNameOf(source);
  // Without a dot, find gives npos and substr keeps everything; ".profile" gives an empty base.
  return name.substr(0, name.find('.'));
}

NativeString SplitFolderName(const NativeString& base) {
  const std::size_t kept = base.find_last_not_of(VERIDUNE_NATIVE(" ."));
  return kept == NativeString::npos ? NativeString() : base.substr(0, kept + 1);
}

}  // namespace veridune
