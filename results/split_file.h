// Splitting a listed file at its header positions into one piece per header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detect/results_store.h"
#include "detect/scanner.h"
#include "platform/file_system.h"
#include "platform/launcher.h"

namespace veridune {

enum class SplitStep {
  kCreateFolder,   // name: the output folder
  kOpenSource,     // name: the source
  kSourceChanged,  // the source is shorter than its listed positions; name: the source, or the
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

// Whoever asked for the split hears of its failure here (the window shows a message box).
class SplitDisplay {
 public:
  virtual ~SplitDisplay() = default;
  virtual void ShowSplitFailure(const SplitFailure& failure) = 0;
};

struct Splitter {
  FileSystem& file_system;
  // The folder below which the output folder is made: the program's folder in the window.
  NativeString output_parent;
  // Opens Explorer on the output folder at the end, when that folder exists. None: not opened.
  Launcher* launcher = nullptr;
  SplitDisplay* display = nullptr;
  std::size_t block_size = kBlockSize;  // the most of the source held in memory at a time
};

struct SplitResult {
  NativeString folder;               // the output folder with its final separator; empty when
                                     // it could not be made
  std::vector<NativeString> pieces;  // the pieces written whole, in order
  bool failed = false;               // then the display has been told why
};

// The base name is the source's file name up to its first "."; a name without "." is kept
// whole. The output folder is output_parent joined with SplitFolderName of the base name, or
// with that name followed by 1, 2, ... when something of that name exists (the numbers alone
// when the name is empty). Piece k, from the k-th listed
// position up to the next one (the last to the end of the file as it is now), is named base
// name + "_#" + k + ".exe". Bytes before the first position go into no piece. The first
// failure ends the split; the pieces finished before it remain.
SplitResult SplitFile(const Splitter& splitter, const NativeString& source,
                      const std::string& offsets_text);

// The same for the listed file at index of results (nothing at all for an index out of range).
SplitResult SplitFile(const Splitter& splitter, const ResultsStore& results, std::size_t index);

// The base name of a source: its file name up to the first ".", or the whole name.
NativeString SplitBaseName(const NativeString& source);

// The output folder's name for a base name: without its trailing spaces and dots, which
// Windows drops from the last part of a path it creates ("invoice " would become "invoice"
// while the pieces were written below "invoice \"). Possibly empty.
NativeString SplitFolderName(const NativeString& base);

}  // namespace veridune
