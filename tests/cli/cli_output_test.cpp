// The report's output that cannot be written, in this process: the run stops at once (the
// files after it are not scanned), a failure is said once, and a reader that went away ends
// the run quietly.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "cli/run.h"
#include "platform/output_stream.h"
#include "search/native_path.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

constexpr int kFiles = 2000;
const NativeString kTree = VERIDUNE_NATIVE("tree");

// Counts the folders --split asks for, one a file handed to the report, and makes none.
class SplitCounter : public testing::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  SystemError CreateFolder(const NativeString&) override {
    ++asked;
    return {ErrorKind::kAccessDenied, "not here"};
  }
  int asked = 0;
};

// A folder of many bound files (one that cannot be read second), split as they are reported;
// the files a run read.
class CliOutputTest : public ::testing::Test {
 protected:
  CliOutputTest() {
    memory_.AddFolder(kTree);
    memory_.AddFolder(VERIDUNE_NATIVE("split"));
    const testing::Bytes joined = testing::Concat(testing::Image(300), testing::Image(300));
    for (int i = 0; i < kFiles; ++i) {
      const NativeString name =
          JoinPath(kTree, FromUtf8(std::to_string(i)) + VERIDUNE_NATIVE(".exe"));
      testing::MemoryFile& file = memory_.AddFile(name, joined);
      if (i == 1) file.fail_reads_from = 0;
    }
    memory_.on_read = [this](const NativeString& path, const testing::ReadRecord&) {
      std::lock_guard<std::mutex> lock(read_mutex_);
      read_.insert(path);
    };
  }

  struct Outcome {
    int status;
    std::string err;
    int reported;  // files handed to the report
  };

  Outcome Run(std::FILE* out, bool json) {
    {
      std::lock_guard<std::mutex> lock(read_mutex_);
      read_.clear();
    }
    cli::Options options;
    options.paths = {kTree};
    options.json = json;
    options.jobs = 2;
    options.split_folder = VERIDUNE_NATIVE("split");
    SplitCounter splits(memory_);
    testing::TempFolder err_folder;
    std::FILE* err = err_folder.OpenStream("err");
    if (err == nullptr) {
      ADD_FAILURE() << "no temporary file for the errors";
      std::fclose(out);
      return {-1, "", 0};
    }
    const int status = cli::Run(options, splits, {out, err, false, stdin});
    std::fclose(out);
    std::string text(4096, '\0');
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    return {status, text, splits.asked};
  }

  std::size_t FilesRead() {
    std::lock_guard<std::mutex> lock(read_mutex_);
    return read_.size();
  }

  testing::MemoryFileSystem memory_;
  std::mutex read_mutex_;
  std::set<NativeString> read_;
};

// The write end of a pipe whose reader has gone, as after "| head -1".
std::FILE* PipeWithoutReader() {
  int ends[2];
#ifdef _WIN32
  if (_pipe(ends, 4096, _O_BINARY) != 0) return nullptr;
  _close(ends[0]);
  return _fdopen(ends[1], "wb");
#else
  if (::pipe(ends) != 0) return nullptr;
  ::close(ends[0]);
  return ::fdopen(ends[1], "wb");
#endif
}

TEST_F(CliOutputTest, ReaderThatWentAwayEndsTheRunQuietlyWithTheStatusOfWhatWasFound) {
  ReportClosedPipesAsErrors();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::FILE* out = PipeWithoutReader();
    ASSERT_NE(out, nullptr);
    const Outcome run = Run(out, json);
    EXPECT_EQ(run.status, cli::kFound);  // the first file, whose record found the pipe closed
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.reported, 1);
    // The files queued ahead of the first record at most, not the folder.
    EXPECT_LT(FilesRead(), kFiles / 4u);
  }
}

#ifndef _WIN32
TEST_F(CliOutputTest, FullDiskStopsTheRunWithOneMessageAndStatus3) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    std::FILE* out = std::fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    const Outcome run = Run(out, json);
    EXPECT_EQ(run.status, cli::kSomethingFailed);
    // Not the second file's read failure either, which the text report puts on stderr.
    EXPECT_EQ(run.err, std::string("veridune-cli: cannot write to standard output: ") +
                           std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(run.reported, 1);
    EXPECT_LT(FilesRead(), kFiles / 4u);
  }
}
#endif

}  // namespace
}  // namespace veridune
