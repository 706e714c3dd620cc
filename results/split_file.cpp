#include "results/split_file.h"

#include "results/piece_writer.h"
#include "search/native_path.h"

namespace veridune {
namespace {

NativeString Decimal(std::uint64_t value) { return FromUtf8(std::to_string(value)); }

SplitResult Split(const Splitter& splitter, const NativeString& source,
                  const std::vector<std::uint64_t>& positions) {
  PieceWriter writer(splitter, source);
  FileSystem& fs = splitter.file_system;
  const NativeString base = SplitBaseName(source);
  if (!writer.MakeFolder(base)) return writer.TakeResult();
  std::uint64_t length = 0;
  if (!positions.empty() && writer.OpenSource(&length)) {
    if (length < positions.back()) {
      writer.SourceChanged();
    } else {
      for (std::size_t k = 0; k < positions.size(); ++k) {
        const std::uint64_t begin = positions[k] - 1;  // 0-based, to the next header or the end
        const std::uint64_t end = k + 1 < positions.size() ? positions[k + 1] - 1 : length;
        if (!writer.WritePiece(base + VERIDUNE_NATIVE("_#") + Decimal(k + 1) +
                                   VERIDUNE_NATIVE(".exe"),
                               begin, end)) {
          break;
        }
      }
    }
  }
  // Explorer only on a folder that is there, with whatever pieces were finished.
  if (splitter.launcher != nullptr && fs.Exists(WithoutTrailingSeparator(writer.folder()))) {
    // Explorer not starting changes nothing about the pieces: no failure to report.
    static_cast<void>(splitter.launcher->OpenFolderInExplorer(writer.folder()));
  }
  return writer.TakeResult();
}

}  // namespace

NativeString SplitBaseName(const NativeString& source) {
  const NativeString name = FileNameOf(source);
  return name.substr(0, name.find('.'));
}

NativeString SplitFolderName(const NativeString& base) {
  const std::size_t kept = base.find_last_not_of(VERIDUNE_NATIVE(" ."));
  return kept == NativeString::npos ? NativeString() : base.substr(0, kept + 1);
}

SplitResult SplitFile(const Splitter& splitter, const NativeString& source,
                      const std::string& offsets_text) {
  return Split(splitter, source, ParseOffsetsText(offsets_text));
}

SplitResult SplitFile(const Splitter& splitter, const ResultsStore& results, std::size_t index) {
  if (index >= results.size()) return {};
  return SplitFile(splitter, results[index].path, results[index].offsets_text);
}

}  // namespace veridune
