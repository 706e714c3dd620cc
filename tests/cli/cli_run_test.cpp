// The command-line companion's run, in this process, over files that fail on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/progress_line.h"
#include "cli/run.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"

namespace veridune {
namespace {

std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(CliRunTest, FileThatShrinksDuringTheScanGivesItsRecordThenAnError) {
  testing::MemoryFileSystem memory;
  testing::Bytes bytes = testing::Filler(3 * kBlockSize);
  testing::PlaceHeader(bytes, 0);
  testing::PlaceHeader(bytes, 100);
  memory.files[VERIDUNE_NATIVE("shrinks.bin")].bytes = bytes;
  memory.files[VERIDUNE_NATIVE("shrinks.bin")].shrink_after_reads = 1;

  cli::Options options;
  options.paths = {VERIDUNE_NATIVE("shrinks.bin"), VERIDUNE_NATIVE("vanished.exe")};
  options.json = true;
  cli::Streams streams{std::tmpfile(), std::tmpfile(), false};
  ASSERT_NE(streams.out, nullptr);
  EXPECT_EQ(cli::Run(options, memory, streams), cli::kFound);
  EXPECT_EQ(ReadBack(streams.out),
            "{\"type\":\"bound\",\"path\":\"shrinks.bin\",\"size\":1966080,\"offsets\":[0,100]}\n"
            "{\"type\":\"error\",\"path\":\"shrinks.bin\",\"message\":\"read failed: the file "
            "became shorter while it was read\"}\n"
            "{\"type\":\"error\",\"path\":\"vanished.exe\",\"message\":\"no such file\"}\n"
            "{\"type\":\"summary\",\"examined\":2,\"listed\":1,\"errors\":2}\n");
  EXPECT_EQ(ReadBack(streams.err), "");
}

TEST(CliRunTest, StandardInputListIsReadToItsEndAfterThePathArguments) {
  testing::MemoryFileSystem memory;
  testing::Bytes bytes = testing::Filler(400);
  testing::PlaceHeader(bytes, 0);
  testing::PlaceHeader(bytes, 200);
  memory.files[VERIDUNE_NATIVE("a.bin")].bytes = bytes;
  memory.files[VERIDUNE_NATIVE("b\nc.bin")].bytes = bytes;

  cli::Options options;
  options.paths = {VERIDUNE_NATIVE("a.bin")};
  options.files_from = VERIDUNE_NATIVE("-");
  options.null_separated = true;
  options.json = true;
  cli::Streams streams{std::tmpfile(), std::tmpfile(), false, std::tmpfile()};
  ASSERT_NE(streams.in, nullptr);
  const char list[] = "\0b\nc.bin\0\0gone.exe";  // an empty path first and among them
  std::fwrite(list, 1, sizeof list - 1, streams.in);
  std::rewind(streams.in);
  EXPECT_EQ(cli::Run(options, memory, streams), cli::kFound);
  EXPECT_EQ(ReadBack(streams.out),
            "{\"type\":\"bound\",\"path\":\"a.bin\",\"size\":400,\"offsets\":[0,200]}\n"
            "{\"type\":\"bound\",\"path\":\"b\\nc.bin\",\"size\":400,\"offsets\":[0,200]}\n"
            "{\"type\":\"error\",\"path\":\"gone.exe\",\"message\":\"no such file\"}\n"
            "{\"type\":\"summary\",\"examined\":3,\"listed\":2,\"errors\":1}\n");
  std::fclose(streams.in);
}

TEST(ProgressTextTest, KeepsTheEndOfALongPathWithinTheWidth) {
  cli::ScanProgressInfo progress;
  progress.files_done = 12;
  progress.bytes_done = 5000000;
  progress.current = FromUtf8("/data/very/long/folder/name/that/goes/on/下载/file.exe");
  EXPECT_EQ(cli::ProgressText(progress, 2.0, 80),
            "12 files, 2.5 MB/s  /data/very/long/folder/name/that/goes/on/下载/file.exe");
  EXPECT_EQ(cli::ProgressText(progress, 2.0, 40), "12 files, 2.5 MB/s  ...n/下载/file.exe");
  // A cut inside a character moves on to the next whole one.
  EXPECT_EQ(cli::ProgressText(progress, 2.0, 37), "12 files, 2.5 MB/s  ...载/file.exe");
}

}  // namespace
}  // namespace veridune
