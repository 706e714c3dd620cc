#include "results/split_file.h"

#include <algorithm>
#include <memory>

#include "search/native_path.h"

namespace veridune {
namespace {

NativeString Decimal(std::uint64_t value) { return FromUtf8(std::to_string(value)); }

class Split {
 public:
  Split(const Splitter& splitter, const NativeString& source)
      : splitter_(splitter), fs_(splitter.file_system), source_(source) {}

  SplitResult Run(const std::string& offsets_text) {
    const NativeString base = SplitBaseName(source_);
    if (MakeFolder(SplitFolderName(base))) {
      CopyPieces(base, ParseOffsetsText(offsets_text));
      // Explorer only on a folder that is there, with whatever pieces were finished.
      if (splitter_.launcher != nullptr && fs_.Exists(WithoutTrailingSeparator(result_.folder))) {
        splitter_.launcher->OpenFolderInExplorer(result_.folder);
      }
    }
    return std::move(result_);
  }

 private:
  // The first free name of name, name1, name2, ... below the output parent, created; an
  // empty name takes the numbers alone.
  bool MakeFolder(const NativeString& name) {
    const NativeString first = JoinPath(splitter_.output_parent, name);
    NativeString folder;
    for (std::uint64_t number = name.empty() ? 1 : 0;; ++number) {
      folder = number == 0 ? first : first + Decimal(number);
      if (fs_.Exists(folder)) continue;
      const SystemError error = fs_.CreateFolder(folder);
      if (!error) break;
      // Made by someone else since the look: take the next name.
      if (error.kind != ErrorKind::kExists) return Fail(SplitStep::kCreateFolder, folder, error);
    }
    result_.folder = WithSeparator(folder);
    return true;
  }

  void CopyPieces(const NativeString& base, const std::vector<std::uint64_t>& positions) {
    if (positions.empty()) return;
    std::unique_ptr<ReadableFile> file;
    std::uint64_t length = 0;
    SystemError error = fs_.OpenForReading(source_, &file);
    if (!error) error = fs_.FileLength(source_, &length);
    if (error) {
      Fail(SplitStep::kOpenSource, source_, error);
      return;
    }
    if (length < positions.back()) {
      Fail(SplitStep::kSourceChanged, source_, {});
      return;
    }
    std::vector<std::uint8_t> block(std::max<std::size_t>(splitter_.block_size, 1));
    for (std::size_t k = 0; k < positions.size(); ++k) {
      const std::uint64_t begin = positions[k] - 1;  // 0-based, to the next header or the end
      const std::uint64_t end = k + 1 < positions.size() ? positions[k + 1] - 1 : length;
      const NativeString piece =
          JoinPath(result_.folder, base + VERIDUNE_NATIVE("_#") + Decimal(k + 1) +
                                       VERIDUNE_NATIVE(".exe"));
      if (!CopyPiece(*file, piece, begin, end, block)) return;
      result_.pieces.push_back(piece);
    }
  }

  bool CopyPiece(ReadableFile& source, const NativeString& piece, std::uint64_t begin,
                 std::uint64_t end, std::vector<std::uint8_t>& block) {
    std::unique_ptr<WritableFile> out;
    SystemError error = fs_.CreateNewFile(piece, &out);
    if (error) return Fail(SplitStep::kCreatePiece, piece, error);
    for (std::uint64_t at = begin; at < end;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
      std::size_t got = 0;
      error = source.ReadAt(at, block.data(), want, &got);
      if (error) return Fail(SplitStep::kCopyPiece, piece, error, true);
      if (got > 0) error = out->Append(block.data(), got);
      if (error) return Fail(SplitStep::kCopyPiece, piece, error, true);
      if (got < want) {
        out->Close();
        return Fail(SplitStep::kSourceChanged, piece, {}, true);
      }
      at += got;
    }
    error = out->Close();
    if (error) return Fail(SplitStep::kCopyPiece, piece, error, true);
    return true;
  }

  bool Fail(SplitStep step, const NativeString& name, const SystemError& error,
            bool incomplete = false) {
    result_.failed = true;
    if (splitter_.display != nullptr) {
      splitter_.display->ShowSplitFailure({step, name, error, incomplete});
    }
    return false;
  }

  const Splitter& splitter_;
  FileSystem& fs_;
  const NativeString& source_;
  SplitResult result_;
};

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
  return Split(splitter, source).Run(offsets_text);
}

SplitResult SplitFile(const Splitter& splitter, const ResultsStore& results, std::size_t index) {
  if (index >= results.size()) return {};
  return SplitFile(splitter, results[index].path, results[index].offsets_text);
}

}  // namespace veridune
