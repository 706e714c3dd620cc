/*
 * Exercises cutting a file at listed offsets into numbered pieces inside a new folder, and carving
 * images out by their exact extents. The fixture writes a source into a temporary folder, runs the
 * split through a wrapper around the real file system, then compares the returned piece paths, the
 * bytes on disk and the failure record with what the source bytes predict. The wrapper logs reads
 * and can refuse a file creation or a write by its running number, and these numbers count across
 * pieces for the whole life of the fixture. Faults, block size and output parent therefore have to
 * be set before the split is called. Carving tests build on the same fixture, because folder
 * naming and copying follow the same rules there.
 */
#include "results/split_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "detect/bytes_file.h"
#include "results/carve_file.h"
#include "search/native_path.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ReadWholeFile;

// The range is half open, so Slice(bytes, 4096, 10000) yields 5904 bytes. Nothing is checked:
// begin must not exceed end, and end must not exceed the size, or the iterators leave the vector.
Bytes Slice(const Bytes& bytes, std::size_t begin, std::size_t end) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// The size is the number of bytes asked for, not the number delivered, so a short read looks like
// a full one here.
struct ReadRecord {
  std::uint64_t offset;
  std::size_t size;
};

// The real file system with the faults of a split put in on request, and a record of reads.
class FaultyFileSystem : public testing::FileSystemWrapper {
 public:
  // With no fault set, calls reach the real file system, so the tests can check results on disk.
  FaultyFileSystem() : FileSystemWrapper(RealFileSystem()) {}

  // Gathers the reads of all readers opened through this object, in call order, and is not cleared
  // between splits.
  std::vector<ReadRecord> reads;
  // Receives the count of reads so far, starting at 1, once the read has finished. What it changes
  // on disk is therefore first seen by the next read.
  std::function<void(int read_count)> after_read;  // e.g. shrink the source
  // Zero switches the fault off: the counter is raised before it is compared, so it is at least 1
  // at each check.
  int fail_creating_piece = 0;                     // the k-th piece cannot be created
  // Counts on from one piece to the next. With two blocks in the first piece, 3 is the first block
  // of the second. Zero means no failure.
  int fail_append_number = 0;                      // the n-th write of any piece fails

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> real;
    const SystemError error = FileSystemWrapper::OpenForReading(path, &real);
    // The file is wrapped only on success; after an error the caller's pointer is left as it was.
    // The wrapper keeps a reference to this object, which must outlive it.
    if (error.ok()) *file = std::make_unique<Reader>(std::move(real), *this);
    return error;
  }
  SystemError CreateNewFile(const NativeString& path,
                            std::unique_ptr<WritableFile>* file) override {
    // The refusal comes before the real call, so no file appears on disk for the refused piece.
    // The refused attempt is counted too.
    if (++pieces_created_ == fail_creating_piece) return {ErrorKind::kAccessDenied, "denied"};
    std::unique_ptr<WritableFile> real;
    const SystemError error = FileSystemWrapper::CreateNewFile(path, &real);
    if (error.ok()) *file = std::make_unique<Writer>(std::move(real), *this);
    return error;
  }

 private:
  class Reader : public testing::ReadableFileWrapper {
   public:
    Reader(std::unique_ptr<ReadableFile> real, FaultyFileSystem& owner)
        : ReadableFileWrapper(std::move(real)), owner_(owner) {}
    SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                       std::size_t* got) override {
      // Logged before the real read, so a read that fails is still recorded and counted.
      owner_.reads.push_back({offset, n});
      const SystemError error = ReadableFileWrapper::ReadAt(offset, buffer, n, got);
      // Runs last, when the buffer is already filled: the read that triggers a change still
      // delivers the old bytes.
      if (owner_.after_read) owner_.after_read(static_cast<int>(owner_.reads.size()));
      return error;
    }

   private:
    FaultyFileSystem& owner_;
  };
  class Writer : public WritableFile {
   public:
    Writer(std::unique_ptr<WritableFile> real, FaultyFileSystem& owner)
        : real_(std::move(real)), owner_(owner) {}
    SystemError Append(const std::uint8_t* data, std::size_t n) override {
      // The failing write puts none of its block on disk, so the piece keeps exactly the blocks
      // before it. Equality makes just this one write fail; a split that wrongly carried on would
      // succeed with later writes and be noticed by the tests.
      if (++owner_.appends_ == owner_.fail_append_number) {
        return {ErrorKind::kOther, "No space left on device"};
      }
      return real_->Append(data, n);
    }
    // Closing is neither counted nor made to fail.
    SystemError Close() override { return real_->Close(); }

   private:
    std::unique_ptr<WritableFile> real_;
    FaultyFileSystem& owner_;
  };

  // Both counters run for the life of the object and are not reset, so a test with several splits
  // must number its faults across them. GoogleTest builds a new fixture for each test, which
  // starts them at zero again.
  int pieces_created_ = 0;
  int appends_ = 0;
};

class SplitFileTest : public ::testing::Test {
 protected:
  // The output parent has to exist beforehand, since a split makes its own folder but not the one
  // above it.
  SplitFileTest() { program_ = root_.MakeFolder("program"); }

  SplitResult Split(const NativeString& source, const std::vector<std::uint64_t>& offsets) {
    // The splitter is built anew for each call, so a change to program_ or block_size_ takes
    // effect with the next split.
    return SplitFile(Splitter{file_system_, program_, block_size_}, source, offsets);
  }
  // Where the window opens Explorer after a split.
  static bool FolderIsThere(const SplitResult& result) {
    return !result.folder.empty() && fs::is_directory(result.folder);
  }
  // Built from root_, not from program_, so it still names the usual place after a test has
  // pointed program_ elsewhere.
  NativeString Output(const std::string& relative) const {
    return root_.Path("program/" + relative);
  }
  std::vector<std::string> FolderContents(const std::string& relative) const {
    std::vector<std::string> names;
    // This iterator throws if the folder does not exist, so an expectation that the contents are
    // empty also proves that the folder is there.
    for (const auto& entry : fs::directory_iterator(Output(relative))) {
      names.push_back(ToUtf8(entry.path().filename().native()));
    }
    // Directory iteration has no defined order. The sort is by text, so setup_#10.exe would come
    // before setup_#2.exe.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempFolder root_;
  NativeString program_;
  FaultyFileSystem file_system_;
  // Tests lower this to send small files through several blocks, which makes the number of reads
  // and writes predictable.
  std::size_t block_size_ = kBlockSize;
};

TEST_F(SplitFileTest, CutsTheFileAtEachHeaderIntoANewFolder) {
  // The images add up to 10000 bytes. A piece runs to the next offset and the last one to the end
  // of the file, giving 4096 and 5904 bytes.
  const Bytes bytes = testing::Concat(testing::Image(4096), testing::Image(5904));
  const NativeString source = root_.Write("downloads/setup.exe", bytes);
  const SplitResult result = Split(source, {0, 4096});

  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.folder, WithSeparator(Output("setup")));
  EXPECT_EQ(result.pieces, (std::vector<NativeString>{Output("setup/setup_#1.exe"),
                                                      Output("setup/setup_#2.exe")}));
  EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 0, 4096));
  EXPECT_EQ(ReadWholeFile(result.pieces[1]), Slice(bytes, 4096, 10000));
  EXPECT_EQ(FolderContents("setup"), (std::vector<std::string>{"setup_#1.exe", "setup_#2.exe"}));
  EXPECT_TRUE(FolderIsThere(result));
  EXPECT_EQ(ReadWholeFile(source), bytes);  // the source is only read
  EXPECT_FALSE(result.failure);
}

struct NameCase {
  const char* source;
  const char* folder;
  // Kept apart from the folder because only the folder name is trimmed: for "invoice .pdf.exe" the
  // folder is "invoice", while the pieces keep the space, as in "invoice _#1.exe".
  const char* piece_prefix;
};

// Names whose base ends in a space or a dot, or is empty: the folder is one that Windows keeps
// as named, and every piece is written into it.
TEST_F(SplitFileTest, FolderNameDropsTrailingSpacesAndDotsAndEveryPieceIsWritten) {
  const Bytes bytes = testing::Concat(testing::Image(4096), testing::Image(5904));
  // The expected folder names all differ, so no case pushes another to a numbered name although
  // they share one output parent. For ".hidden.exe" the part before the first dot is empty, which
  // gives folder "1" and pieces "_#1.exe" and "_#2.exe".
  for (const NameCase& c :
       {NameCase{"invoice .pdf.exe", "invoice", "invoice "},
        NameCase{"trail. .exe", "trail", "trail"}, NameCase{".hidden.exe", "1", ""},
        NameCase{"noext", "noext", "noext"}, NameCase{"two..dots.exe", "two", "two"}}) {
    const SplitResult result = Split(root_.Write(std::string("in/") + c.source, bytes), {0, 4096});
    EXPECT_FALSE(result.failure) << c.source;
    EXPECT_EQ(result.folder, WithSeparator(Output(c.folder))) << c.source;
    const std::string prefix = std::string(c.folder) + "/" + c.piece_prefix;
    // Asserted rather than expected, because the checks below index the pieces and must not run on
    // a shorter list.
    ASSERT_EQ(result.pieces,
              (std::vector<NativeString>{Output(prefix + "_#1.exe"), Output(prefix + "_#2.exe")}))
        << c.source;
    EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 0, 4096)) << c.source;
    EXPECT_EQ(ReadWholeFile(result.pieces[1]), Slice(bytes, 4096, 10000)) << c.source;
  }
  // An empty name is numbered like a taken one: the next split of such a file goes to 2.
  EXPECT_EQ(Split(root_.Write("in2/.x.exe", bytes), {0, 4096}).folder, WithSeparator(Output("2")));
  // Text made of nothing but dots and spaces trims down to an empty folder name.
  EXPECT_EQ(SplitFolderName(FromUtf8(". . .")), NativeString());
}

TEST_F(SplitFileTest, BytesBeforeTheFirstHeaderGoIntoNoPiece) {
  Bytes bytes = testing::Filler(3000);
  testing::PlaceHeader(bytes, 9);
  // The 9 bytes at positions 0 to 8 are dropped, and the single piece holds the remaining 2991.
  const SplitResult result = Split(root_.Write("x.bin", bytes), {9});
  ASSERT_EQ(result.pieces.size(), 1u);
  EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 9, 3000));
}

TEST_F(SplitFileTest, PiecesAreByteExactWhateverTheBlockSize) {
  const Bytes bytes = testing::Filler(5000, 7);
  const NativeString source = root_.Write("multi.dat", bytes);
  // The pieces are 998, 1, 3997 and 2 bytes long. A block of 7 leaves a remainder of 4 in the
  // first and divides the third exactly, 571 times; a block of 4096 takes any of them in one go.
  // Each round finds the earlier folders taken and writes into a new one.
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    block_size_ = block;
    const SplitResult result = Split(source, {2, 1000, 1001, 4998});
    ASSERT_EQ(result.pieces.size(), 4u);
    EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 2, 1000));
    EXPECT_EQ(ReadWholeFile(result.pieces[1]), Slice(bytes, 1000, 1001));
    EXPECT_EQ(ReadWholeFile(result.pieces[2]), Slice(bytes, 1001, 4998));
    EXPECT_EQ(ReadWholeFile(result.pieces[3]), Slice(bytes, 4998, 5000));
  }
}

class SplitBlockTest : public SplitFileTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SplitBlockTest, CopiesAPieceInWholeBlocksAndOneRemainder) {
  const std::size_t length = GetParam();
  // The extra 100 bytes form a second piece, so the first one ends at an offset and not at the end
  // of the file.
  const Bytes bytes = testing::Filler(length + 100, 3);
  const SplitResult result = Split(root_.Write("big.exe", bytes), {0, length});
  ASSERT_EQ(result.pieces.size(), 2u);
  EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 0, length));
  // The first piece's reads: one per block, each at most a block, one behind the other.
  const std::size_t blocks = (length + kBlockSize - 1) / kBlockSize;
  // The one read beyond the first piece's blocks fetches the 100 bytes of the second. An
  // additional read to probe for the end of a piece would break this count.
  ASSERT_EQ(file_system_.reads.size(), blocks + 1);
  for (std::size_t j = 0; j < blocks; ++j) {
    EXPECT_EQ(file_system_.reads[j].offset, j * kBlockSize);
    // The last block asks just for what is left, for example 1 byte when the length is kBlockSize
    // + 1, so a piece never reads into the next.
    EXPECT_EQ(file_system_.reads[j].size, std::min(kBlockSize, length - j * kBlockSize));
  }
}

// Exactly one block, one byte over, and exactly two blocks: the lengths at which rounding mistakes
// would show as a missing or an empty read.
INSTANTIATE_TEST_SUITE_P(PieceLengths, SplitBlockTest,
                         ::testing::Values(kBlockSize, kBlockSize + 1, 2 * kBlockSize));

struct NumberingCase {
  std::vector<std::string> existing_folders;
  std::vector<std::string> existing_files;
  std::string chosen;
};

class SplitFolderNumberingTest : public SplitFileTest,
                                 public ::testing::WithParamInterface<NumberingCase> {};

TEST_P(SplitFolderNumberingTest, TakesTheFirstNameOfWhichNothingExists) {
  for (const std::string& folder : GetParam().existing_folders)
    root_.MakeFolder("program/" + folder);
  // A plain file occupies a name just as a folder does, hence the separate list.
  for (const std::string& file : GetParam().existing_files) root_.Write("program/" + file, {'x'});
  const SplitResult result = Split(root_.Write("setup.exe", testing::Image(200)), {0});
  EXPECT_EQ(result.folder, WithSeparator(Output(GetParam().chosen)));
  // Only the folder takes the number; the piece is still called setup_#1.exe inside setup1 or
  // setup10.
  EXPECT_EQ(result.pieces,
            (std::vector<NativeString>{Output(GetParam().chosen + "/setup_#1.exe")}));
}

// The bare name is tried first, so an existing setup1 alone does not matter. With setup to setup9
// taken, the count goes on into two digits.
INSTANTIATE_TEST_SUITE_P(
    Examples, SplitFolderNumberingTest,
    ::testing::Values(NumberingCase{{}, {}, "setup"}, NumberingCase{{"setup"}, {}, "setup1"},
                      NumberingCase{{}, {"setup"}, "setup1"},
                      NumberingCase{{"setup", "setup1"}, {}, "setup2"},
                      NumberingCase{{"setup1"}, {}, "setup"},
                      NumberingCase{{"setup", "setup1", "setup2", "setup3", "setup4", "setup5",
                                     "setup6", "setup7", "setup8", "setup9"},
                                    {},
                                    "setup10"}));

TEST_F(SplitFileTest, SplittingTheSameFileTwiceWritesIntoANewFolder) {
  const NativeString source = root_.Write("setup.exe", testing::Image(300));
  EXPECT_EQ(Split(source, {0}).folder, WithSeparator(Output("setup")));
  // The first folder is neither reused nor overwritten, even though the source and offsets are the
  // same.
  EXPECT_EQ(Split(source, {0}).folder, WithSeparator(Output("setup1")));
  EXPECT_EQ(FolderContents("setup1"), (std::vector<std::string>{"setup_#1.exe"}));
}

TEST(SplitBaseNameTest, IsTheNameUpToItsFirstDotOrTheWholeName) {
  EXPECT_EQ(SplitBaseName(JoinPath(VERIDUNE_NATIVE("d"), VERIDUNE_NATIVE("setup.exe"))),
            VERIDUNE_NATIVE("setup"));
  // The first dot counts, not the last, so "setup.part1.exe" is cut to "setup" and not to
  // "setup.part1".
  EXPECT_EQ(SplitBaseName(VERIDUNE_NATIVE("setup.part1.exe")), VERIDUNE_NATIVE("setup"));
  EXPECT_EQ(SplitBaseName(VERIDUNE_NATIVE("a.b.c.dll")), VERIDUNE_NATIVE("a"));
  // Dots in the folder part of the path play no role: the cut is looked for in the file name
  // alone.
  EXPECT_EQ(SplitBaseName(JoinPath(VERIDUNE_NATIVE("v1.2"), VERIDUNE_NATIVE("Makefile"))),
            VERIDUNE_NATIVE("Makefile"));
}

TEST_F(SplitFileTest, NameWithoutADotStandsWholeBeforeThePieceNumber) {
  const Bytes bytes = testing::Concat(testing::Image(100), testing::Image(100));
  const SplitResult result = Split(root_.Write("Makefile", bytes), {0, 100});
  EXPECT_EQ(FolderContents("Makefile"),
            (std::vector<std::string>{"Makefile_#1.exe", "Makefile_#2.exe"}));
  EXPECT_EQ(result.pieces.size(), 2u);
}

TEST_F(SplitFileTest, FolderThatCannotBeMadeIsReportedAndNoneIsLeft) {
  const NativeString source = root_.Write("setup.exe", testing::Image(300));
  // The missing parent makes creating the folder fail with kNotFound.
  program_ = root_.Path("no such folder");
  const SplitResult result = Split(source, {0});
  EXPECT_TRUE(result.failure);
  EXPECT_TRUE(result.folder.empty());
  EXPECT_TRUE(result.pieces.empty());
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kCreateFolder);
  // The reported name is the first candidate, setup. A failure other than a taken name does not
  // move the split on to setup1.
  EXPECT_EQ(result.failure->name, JoinPath(program_, VERIDUNE_NATIVE("setup")));
  EXPECT_EQ(result.failure->error.kind, ErrorKind::kNotFound);
  EXPECT_FALSE(result.failure->error.message.empty());
  EXPECT_FALSE(FolderIsThere(result));
}

TEST_F(SplitFileTest, VanishedSourceIsReportedAndTheEmptyFolderLeft) {
  // The folder is made before the source is opened, so it already exists when the opening fails,
  // and it stays behind empty.
  const SplitResult result = Split(root_.Path("gone.exe"), {0, 4096});
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kOpenSource);
  EXPECT_EQ(result.failure->name, root_.Path("gone.exe"));
  // Incomplete speaks of a piece left partly written; here no piece was begun.
  EXPECT_FALSE(result.failure->incomplete);
  EXPECT_TRUE(FolderContents("gone").empty());
  EXPECT_TRUE(FolderIsThere(result));
}

TEST_F(SplitFileTest, SourceShorterThanItsListedPositionsWritesNoPiece) {
  const NativeString source = root_.Write("setup.exe", testing::Image(5000));
  // Offset 5000 equals the file's length, so the second piece would have no bytes. The positions
  // are checked before anything is copied, which is why the piece at 0, valid by itself, is not
  // written either.
  const SplitResult result = Split(source, {0, 5000});
  EXPECT_TRUE(result.failure);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kSourceChanged);
  EXPECT_EQ(result.failure->name, source);
  EXPECT_TRUE(FolderContents("setup").empty());
}

TEST_F(SplitFileTest, SourceThatShrinksDuringTheCopyLeavesAPieceMarkedIncomplete) {
  const Bytes bytes = testing::Filler(10000);
  const NativeString source = root_.Write("setup.exe", bytes);
  block_size_ = 1000;
  // Reads 1 to 4 copy the first piece. Read 5 takes 4000 to 5000 and then the file is cut to 6500;
  // read 6 is still whole, and read 7, at 6000, gets 500 of its 1000 bytes. Those 500 are written
  // too, so the piece ends up with 2500 bytes, and the third piece is not begun.
  file_system_.after_read = [&](int reads) {
    if (reads == 5) fs::resize_file(source, 6500);  // while the second piece is copied
  };
  const SplitResult result = Split(source, {0, 4000, 8000});
  ASSERT_EQ(result.pieces.size(), 1u);
  EXPECT_EQ(ReadWholeFile(result.pieces[0]), Slice(bytes, 0, 4000));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kSourceChanged);
  // Once copying has begun, the failure names the piece being written, not the source as it does
  // when the length check fails up front.
  EXPECT_EQ(result.failure->name, Output("setup/setup_#2.exe"));
  EXPECT_TRUE(result.failure->incomplete);
  EXPECT_EQ(ReadWholeFile(Output("setup/setup_#2.exe")), Slice(bytes, 4000, 6500));
  EXPECT_EQ(FolderContents("setup"), (std::vector<std::string>{"setup_#1.exe", "setup_#2.exe"}));
  EXPECT_TRUE(FolderIsThere(result));
}

TEST_F(SplitFileTest, PieceThatCannotBeCreatedEndsTheSplitAfterTheFinishedOnes) {
  const Bytes bytes = testing::Filler(3000);
  file_system_.fail_creating_piece = 2;
  const SplitResult result = Split(root_.Write("setup.exe", bytes), {0, 1000, 2000});
  // A failure ends the split: the third piece is not attempted, although only the second creation
  // was set to fail.
  EXPECT_EQ(result.pieces, (std::vector<NativeString>{Output("setup/setup_#1.exe")}));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kCreatePiece);
  EXPECT_EQ(result.failure->name, Output("setup/setup_#2.exe"));
  EXPECT_EQ(result.failure->error.message, "denied");
  // The refused file was never created, so there is no partial piece to warn about.
  EXPECT_FALSE(result.failure->incomplete);
  EXPECT_TRUE(FolderIsThere(result));
}

TEST_F(SplitFileTest, WriteThatFailsPartWayMarksThePieceIncomplete) {
  const Bytes bytes = testing::Filler(3000);
  block_size_ = 500;
  file_system_.fail_append_number = 4;  // the second block of the second piece
  const SplitResult result = Split(root_.Write("setup.exe", bytes), {0, 1000});
  // The list holds finished pieces only; the partial one is found through the failure's name.
  EXPECT_EQ(result.pieces.size(), 1u);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kCopyPiece);
  EXPECT_EQ(result.failure->name, Output("setup/setup_#2.exe"));
  EXPECT_EQ(result.failure->error.message, "No space left on device");
  EXPECT_TRUE(result.failure->incomplete);
  // Writes 1 and 2 make up the first piece, write 3 stores 1000 to 1500, and write 4 fails. The
  // 500 bytes already written are kept, not deleted.
  EXPECT_EQ(ReadWholeFile(Output("setup/setup_#2.exe")), Slice(bytes, 1000, 1500));
}

TEST(SplitRealFileSystemTest, WritesThePiecesBelowTheOutputParent) {
  testing::TempFolder root;
  const Bytes bytes = testing::Concat(testing::Image(100), testing::Image(100));
  // Leaves out the block size to run with the splitter's default. The pieces are named .exe
  // although the source is a .dll.
  const SplitResult result = SplitFile(Splitter{RealFileSystem(), root.native()},
                                       root.Write("a.b.c.dll", bytes), {0, 100});
  EXPECT_EQ(result.pieces,
            (std::vector<NativeString>{root.Path("a/a_#1.exe"), root.Path("a/a_#2.exe")}));
  EXPECT_FALSE(result.failure);
}

// Carving shares the folder and the copying with the split; what is its own: exact extents,
// extensions by kind, overlays, and a source that changed since its facts were read.
class CarveFileTest : public SplitFileTest {
 protected:
  // The length is the one the source had when the images were read. It is passed apart from the
  // file so that a test can hand in an outdated one.
  SplitResult Carve(const NativeString& source, std::uint64_t length,
                    const std::vector<ImageFacts>& images) {
    return CarveFile(Splitter{file_system_, program_, block_size_}, source, length, images);
  }
  // End is exclusive and does not cover the overlay, whose value is a byte count starting at end.
  // With end 3000 and overlay 500, the overlay file holds 3000 to 3500. Zero and no value both
  // lead to no overlay file.
  static ImageFacts Image(std::uint64_t offset, std::uint64_t end, ImageFormat format,
                          std::optional<ImageKind> kind, std::optional<std::uint64_t> overlay) {
    ImageFacts image;
    image.offset = offset;
    image.end = end;
    image.format = format;
    image.kind = kind;
    image.overlay = overlay;
    return image;
  }
};

TEST_F(CarveFileTest, ImagesAtTheirExtentsWithTheirExtensionsAndOverlaysApart) {
  const Bytes bytes = testing::Filler(10000, 5);
  const NativeString source = root_.Write("joined.bin", bytes);
  root_.MakeFolder("program/joined");  // taken: the carve takes the next name, as a split does
  // Does not divide the extents evenly: the first image takes nine full blocks and 3 bytes more.
  block_size_ = 333;
  const std::vector<ImageFacts> images = {
      Image(0, 3000, ImageFormat::kPe32Plus, ImageKind::kExe, 500),
      Image(1000, 2000, ImageFormat::kPe32, ImageKind::kDll, 0),  // inside the first
      Image(3500, 4000, ImageFormat::kPe32, ImageKind::kDriver, 0),
      Image(4000, 5000, ImageFormat::kPe32Plus, ImageKind::kEfi, 1),
      Image(5001, 6000, ImageFormat::kNe, ImageKind::kDll, std::nullopt),
      Image(6000, 10000, ImageFormat::kOther, std::nullopt, std::nullopt)};
  const SplitResult result = Carve(source, bytes.size(), images);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(result.folder, WithSeparator(Output("joined1")));
  // Six images give eight files, as an overlay directly follows its image and shares its number.
  // The extension depends on format as well as kind: the kNe image is a kDll and still becomes
  // .bin. Overlapping extents are copied independently, so bytes 1000 to 2000 appear in two files.
  const std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> expected = {
      {"joined_#1.exe", {0, 3000}},    {"joined_#1.overlay", {3000, 3500}},
      {"joined_#2.dll", {1000, 2000}}, {"joined_#3.sys", {3500, 4000}},
      {"joined_#4.efi", {4000, 5000}}, {"joined_#4.overlay", {5000, 5001}},
      {"joined_#5.bin", {5001, 6000}}, {"joined_#6.bin", {6000, 10000}}};
  ASSERT_EQ(result.pieces.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(result.pieces[k], Output("joined1/" + expected[k].first));
    EXPECT_EQ(ReadWholeFile(result.pieces[k]),
              Slice(bytes, expected[k].second.first, expected[k].second.second))
        << expected[k].first;
  }
  EXPECT_EQ(ReadWholeFile(source), bytes);
}

TEST_F(CarveFileTest, SourceShorterThanWhenItsFactsWereReadIsCarvedNotAtAll) {
  // One byte shorter than the length passed below, which is enough to refuse the whole carve
  // before a piece is created.
  const NativeString source = root_.Write("setup.exe", testing::Filler(3000));
  const SplitResult result =
      Carve(source, 3001, {Image(0, 3001, ImageFormat::kPe32, ImageKind::kExe, 0)});
  EXPECT_TRUE(result.failure);
  EXPECT_TRUE(result.pieces.empty());
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->step, SplitStep::kSourceChanged);
  EXPECT_TRUE(FolderContents("setup").empty());
}

TEST_F(CarveFileTest, WriteThatFailsPartWayEndsTheCarveWithThePieceMarkedIncomplete) {
  const Bytes bytes = testing::Filler(3000);
  // The first image fills writes 1 and 2, so write 3 belongs to its overlay. That file has been
  // created by then and remains, empty, while the second image is not reached.
  block_size_ = 500;
  file_system_.fail_append_number = 3;  // the first block of the overlay
  const SplitResult result = Carve(root_.Write("setup.exe", bytes), bytes.size(),
                                   {Image(0, 1000, ImageFormat::kPe32, ImageKind::kExe, 1000),
                                    Image(2000, 3000, ImageFormat::kPe32, ImageKind::kExe, 0)});
  EXPECT_EQ(result.pieces, (std::vector<NativeString>{Output("setup/setup_#1.exe")}));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->name, Output("setup/setup_#1.overlay"));
  EXPECT_TRUE(result.failure->incomplete);
  EXPECT_EQ(FolderContents("setup"),
            (std::vector<std::string>{"setup_#1.exe", "setup_#1.overlay"}));
}

// A split of a file that holds programs stored encoded writes each decoded one after the plain
// pieces, as a carve names it: its view's bytes to its end, the extension of its kind.
TEST_F(CarveFileTest, SplitWritesEachDecodedImageAfterThePiecesAsACarveNamesIt) {
  const Bytes bytes = testing::Concat(testing::Image(4096), testing::Image(5904));
  const NativeString source = root_.Write("downloads/setup.exe", bytes);
  // The first view is 1000 bytes longer than its image, which ends at 6000, so copying the view to
  // its own end would be caught.
  const Bytes first = testing::Filler(7000, 1), second = testing::Filler(900, 2);
  BytesFile first_view(first.data(), first.size()), second_view(second.data(), second.size());
  // Each entry points to its view, so the views must stay alive until the last split below. The
  // first image states an overlay of 1000 bytes, yet no overlay file is expected for a decoded
  // image.
  const std::vector<ImageInView> decoded = {
      {&first_view, Image(0, 6000, ImageFormat::kPe32, ImageKind::kExe, 1000)},  // not its tail
      {&second_view, Image(0, 900, ImageFormat::kPe32Plus, ImageKind::kDll, 0)}};
  block_size_ = 1000;
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  // The source is opened once and the same open file serves the three splits below. Reads carry
  // their own offset, so no position is left over from one to the next.
  ASSERT_TRUE(OpenPlainFile(file_system_, source, false, &file, &length).ok());
  const Splitter splitter{file_system_, program_, block_size_};
  const SplitResult both = SplitFile(splitter, source, *file, {0, 4096}, decoded);
  EXPECT_FALSE(both.failure);
  // Decoded images have their own numbering from 1, whatever the number of plain pieces before
  // them.
  const std::vector<std::pair<std::string, Bytes>> expected = {
      {"setup_#1.exe", Slice(bytes, 0, 4096)},
      {"setup_#2.exe", Slice(bytes, 4096, bytes.size())},
      {"setup_decoded_#1.exe", Slice(first, 0, 6000)},
      {"setup_decoded_#2.dll", second}};
  ASSERT_EQ(both.pieces.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(both.pieces[k], Output("setup/" + expected[k].first));
    EXPECT_EQ(ReadWholeFile(both.pieces[k]), expected[k].second) << expected[k].first;
  }

  // A file listed by its encoded programs alone: those, and no plain piece.
  const SplitResult alone = SplitFile(splitter, source, *file, {}, decoded);
  EXPECT_FALSE(alone.failure);
  // With no offsets given, the decoded numbering is unchanged. The folder is setup1 because the
  // first split took setup.
  EXPECT_EQ(alone.pieces, (std::vector<NativeString>{Output("setup1/setup_decoded_#1.exe"),
                                                     Output("setup1/setup_decoded_#2.dll")}));

  // A view that ends before its image's end leaves that piece incomplete, and ends the split.
  const Bytes cut = Slice(first, 0, 2500);
  // Holds 2500 bytes while the image claims 6000, so the copy runs out in its third block of 1000.
  BytesFile cut_view(cut.data(), cut.size());
  // The intact second image comes after the cut one, so its absence from the folder shows that the
  // split stopped rather than skipped.
  const SplitResult short_view =
      SplitFile(splitter, source, *file, {0},
                {{&cut_view, Image(0, 6000, ImageFormat::kPe32, ImageKind::kExe, 0)}, decoded[1]});
  EXPECT_EQ(short_view.pieces, std::vector<NativeString>{Output("setup2/setup_#1.exe")});
  ASSERT_TRUE(short_view.failure);
  // A view that runs short is reported with the same step as a source file that shrank.
  EXPECT_EQ(short_view.failure->step, SplitStep::kSourceChanged);
  EXPECT_EQ(short_view.failure->name, Output("setup2/setup_decoded_#1.exe"));
  EXPECT_TRUE(short_view.failure->incomplete);
  EXPECT_EQ(FolderContents("setup2"),
            (std::vector<std::string>{"setup_#1.exe", "setup_decoded_#1.exe"}));
}

}  // namespace
}  // namespace veridune
