// What a split and a carve share: the output folder and the pieces named after the source, and
// pieces copied from the source into new files, the first failure kept in the outcome.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/read_buffer.h"
#include "results/split_file.h"

namespace veridune {

class PieceWriter {
 public:
  // file: the source open for reading, or null to open it in OpenSource.
  PieceWriter(const Splitter& splitter, const NativeString& source, ReadableFile* file);

  // Creates the first free name of name, name1, name2, ... below the output parent, where name
  // is SplitFolderName of the source's base name (SplitBaseName).
  bool MakeFolder();
  // The name of piece k (from 1) without its extension: the base name + "_#" + k.
  NativeString PieceName(std::size_t k) const;
  // The name of decoded image k (from 1) without its extension: the base name + "_decoded_#" + k.
  NativeString DecodedName(std::size_t k) const;
  // Opens the source unless it is open, and takes its length as it is now from the open file.
  bool OpenSource(std::uint64_t* length);
  // Writes bytes begin..end of the source into a new file of that name in the output folder.
  bool WritePiece(const NativeString& file_name, std::uint64_t begin, std::uint64_t end);
  // The same from another reader of the source's bytes (a decoded view of a part of it).
  bool WritePieceFrom(ReadableFile& from, const NativeString& file_name, std::uint64_t begin,
                      std::uint64_t end);
  // Ends it: the source is not as its pieces were worked out.
  bool SourceChanged() { return Fail(SplitStep::kSourceChanged, source_, {}); }

  SplitResult TakeResult() { return std::move(result_); }

 private:
  bool Fail(SplitStep step, const NativeString& name, const SystemError& error,
            bool incomplete = false);

  const Splitter& splitter_;
  FileSystem& fs_;
  const NativeString& source_;
  const NativeString base_;  // SplitBaseName(source_)
  ReadableFile* file_;
  std::unique_ptr<ReadableFile> opened_;  // the source when opened here
  ReadBuffer block_;
  SplitResult result_;
};

}  // namespace veridune
