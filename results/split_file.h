// Splitting a bound file at its header offsets into one piece per header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "detect/block_buffer.h"
#include "platform/file_system.h"
#include "results/decoded_images.h"

namespace veridune {

enum class SplitStep {
  kCreateFolder,   // name: the output folder
  kOpenSource,     // name: the source
  kSourceChanged,  // the source is shorter than its header offsets; name: the source, or the
                   // piece being written when it shrank during the copy
  kCreatePiece,    // name: the piece
  kCopyPiece,      // a read of the source or a write of the piece failed; name: the piece
};

struct SplitFailure {
  SplitStep step;
  NativeString name;        // the folder, source or piece concerned
  SystemError error;        // the system's reason; empty for kSourceChanged
  bool incomplete = false;  // name is a piece that was left shorter than it should be
};

struct Splitter {
  FileSystem& file_system;
  // The folder below which the output folder is made: the program's folder in the window.
  NativeString output_parent;
  std::size_t block_size = kBlockSize;  // the most of the source held in memory at a time
};

// The outcome of a split or a carve; whoever asked for it shows it (the window opens Explorer
// on the folder and shows the failure in a message box).
struct SplitResult {
  NativeString folder;                  // the output folder with its final separator; empty when
                                        // it could not be made
  std::vector<NativeString> pieces;     // the pieces written whole, in order
  std::optional<SplitFailure> failure;  // the first failure, which ended it
};

// The base name is the source's file name up to its first "."; a name without "." is kept
// whole. The output folder is output_parent joined with SplitFolderName of the base name, or
// with that name followed by 1, 2, ... when something of that name exists (the numbers alone
// when the name is empty). Piece k, from the k-th header offset (0-based, ascending) up to
// the next one (the last to the end of the file as it is now), is named base name + "_#" + k +
// ".exe". Bytes before the first offset go into no piece. The first failure ends the split;
// the pieces finished before it remain. The pieces are copied from file, the source open for
// reading (the CLI keeps open the file its scan read): a source whose length is now no more
// than its last header offset has changed since the search (kSourceChanged).
SplitResult SplitFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      const std::vector<std::uint64_t>& header_offsets);

// The same, and then each image in a view (a program stored encoded in the source) as
// WriteDecodedImages writes it: the window's split of a file its search listed with programs
// stored encoded. With no header offsets, the decoded images alone.
SplitResult SplitFile(const Splitter& splitter, const NativeString& source, ReadableFile& file,
                      const std::vector<std::uint64_t>& header_offsets,
                      const std::vector<ImageInView>& in_views);

// The same with the source opened here once the output folder is made (the window splits a
// listed file long after its scan); a source that cannot be opened is kOpenSource.
SplitResult SplitFile(const Splitter& splitter, const NativeString& source,
                      const std::vector<std::uint64_t>& header_offsets);

// The base name of a source: its file name up to the first ".", or the whole name.
NativeString SplitBaseName(const NativeString& source);

// The output folder's name for a base name: without its trailing spaces and dots, which
// Windows drops from the last part of a path it creates ("invoice " would become "invoice"
// while the pieces were written below "invoice \"). Possibly empty.
NativeString SplitFolderName(const NativeString& base);

}  // namespace veridune
