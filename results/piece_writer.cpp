#include "results/piece_writer.h"

#include <algorithm>

#include "search/native_path.h"

namespace veridune {

PieceWriter::PieceWriter(const Splitter& splitter, const NativeString& source, ReadableFile* file)
    : splitter_(splitter),
      fs_(splitter.file_system),
      source_(source),
      base_(SplitBaseName(source)),
      file_(file) {}

bool PieceWriter::MakeFolder() {
  const NativeString name = SplitFolderName(base_);
  const NativeString first = JoinPath(splitter_.output_parent, name);
  NativeString folder;
  // An empty name takes the numbers alone.
  for (std::uint64_t number = name.empty() ? 1 : 0;; ++number) {
    folder = number == 0 ? first : first + FromUtf8(std::to_string(number));
    if (fs_.Exists(folder)) continue;
    const SystemError error = fs_.CreateFolder(folder);
    if (error.ok()) break;
    // Made by someone else since the look: take the next name.
    if (error.kind != ErrorKind::kExists) return Fail(SplitStep::kCreateFolder, folder, error);
  }
  result_.folder = WithSeparator(folder);
  return true;
}

NativeString PieceWriter::PieceName(std::size_t k) const {
  return base_ + VERIDUNE_NATIVE("_#") + FromUtf8(std::to_string(k));
}

NativeString PieceWriter::DecodedName(std::size_t k) const {
  return base_ + VERIDUNE_NATIVE("_decoded_#") + FromUtf8(std::to_string(k));
}

bool PieceWriter::OpenSource(std::uint64_t* length) {
  SystemError error;
  if (file_ != nullptr) {
    error = file_->Length(length);
  } else {
    error = OpenPlainFile(fs_, source_, false, &opened_, length);
    file_ = opened_.get();
  }
  if (error.failed()) return Fail(SplitStep::kOpenSource, source_, error);
  return true;
}

bool PieceWriter::WritePiece(const NativeString& file_name, std::uint64_t begin,
                             std::uint64_t end) {
  return WritePieceFrom(*file_, file_name, begin, end);
}

bool PieceWriter::WritePieceFrom(ReadableFile& from, const NativeString& file_name,
                                 std::uint64_t begin, std::uint64_t end) {
  const NativeString piece = JoinPath(result_.folder, file_name);
  const std::size_t block_size = std::max<std::size_t>(splitter_.block_size, 1);
  if (block_.size() != block_size) block_ = ReadBuffer(block_size);
  std::unique_ptr<WritableFile> out;
  SystemError error = fs_.CreateNewFile(piece, &out);
  if (error.failed()) return Fail(SplitStep::kCreatePiece, piece, error);
  for (std::uint64_t at = begin; at < end;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), end - at));
    std::size_t got = 0;
    error = from.ReadAt(at, block_.data(), want, &got);
    if (error.failed()) return Fail(SplitStep::kCopyPiece, piece, error, true);
    if (got > 0) error = out->Append(block_.data(), got);
    if (error.failed()) return Fail(SplitStep::kCopyPiece, piece, error, true);
    if (got < want) {
      out.reset();  // closed, its error ignored: the piece is reported incomplete already
      return Fail(SplitStep::kSourceChanged, piece, {}, true);
    }
    at += got;
  }
  error = out->Close();
  if (error.failed()) return Fail(SplitStep::kCopyPiece, piece, error, true);
  result_.pieces.push_back(piece);
  return true;
}

bool PieceWriter::Fail(SplitStep step, const NativeString& name, const SystemError& error,
                       bool incomplete) {
  result_.failure = SplitFailure{step, name, error, incomplete};
  return false;
}

}  // namespace veridune
