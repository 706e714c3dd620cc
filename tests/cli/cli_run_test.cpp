// The command-line companion's run, in this process: standard input, hostile names, usage
// errors.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/run.h"
#include "search/native_path.h"
#include "tests/cli/terminal_reader.h"
#include "tests/support/base64.h"
#include "tests/support/cli_in_process.h"
#include "tests/support/file_system_double.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/support/scoped_affinity.h"

namespace veridune {
namespace {

using nlohmann::json;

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
  const char list[] = "\0b\nc.bin\0\0gone.exe";  // an empty path first and among them
  const testing::InProcessRun run =
      testing::RunCliInProcess(options, memory, false, std::string(list, sizeof list - 1));
  EXPECT_EQ(run.status, cli::kFound);
  EXPECT_EQ(testing::WithoutFacts(testing::JsonLines(run.out)),
            testing::JsonLines(
                "{\"type\":\"bound\",\"path\":\"a.bin\",\"size\":400,\"offsets\":[0,200]}\n"
                "{\"type\":\"bound\",\"path\":\"b\\nc.bin\",\"size\":400,\"offsets\":[0,200]}\n"
                "{\"type\":\"error\",\"path\":\"gone.exe\",\"message\":\"no such file\"}\n"
                "{\"type\":\"summary\",\"examined\":3,\"listed\":2,\"errors\":1}\n"));
}

TEST(ProgressLineTextTest, KeepsTheEndOfALongPathWithinTheWidth) {
  cli::ScanProgressInfo progress;
  progress.files_done = 12;
  progress.bytes_done = 5000000;
  progress.current = FromUtf8("/data/very/long/folder/name/that/goes/on/下载/file.exe");
  EXPECT_EQ(cli::ProgressLineText(progress, 2.0, 80),
            "12 files, 2.5 MB/s  /data/very/long/folder/name/that/goes/on/下载/file.exe");
  EXPECT_EQ(cli::ProgressLineText(progress, 2.0, 40), "12 files, 2.5 MB/s  ...n/下载/file.exe");
  // A cut inside a character moves on to the next whole one.
  EXPECT_EQ(cli::ProgressLineText(progress, 2.0, 37), "12 files, 2.5 MB/s  ...载/file.exe");
  // A large file: how much of it is scanned, whether by one thread or in parts by several.
  progress.current = FromUtf8("/dev/sdb");
  progress.current_length = 3000000000;
  progress.current_done = 1234567890;
  EXPECT_EQ(cli::ProgressLineText(progress, 2.0, 80), "12 files, 2.5 MB/s  41% /dev/sdb");
}

// Lines of what was written, cut at line ends and at the progress line's returns.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

const NativeString kCleanName = FromUtf8("下载/安装程序.exe");

std::vector<NativeString> HostileNames() {
  std::vector<NativeString> names = {FromUtf8("evil\x1b]0;pwned\x07\nfake.exe"),
                                     FromUtf8("esc\x1b[2J.exe"),
                                     FromUtf8("bel\x07.exe"),
                                     FromUtf8("cr\rforged.exe"),
                                     FromUtf8("lf\nforged.exe"),
                                     FromUtf8("tab\t.exe"),
                                     FromUtf8("del\x7f.exe"),
                                     FromUtf8("c1\xc2\x9b"
                                              "2J.exe"),
                                     kCleanName};
#ifdef _WIN32
  names.push_back(L"lone\xD800.exe");
#else
  names.push_back(
      "c1\x9b"
      "2J.exe");
  names.push_back("bad\xff\xfe.exe");
#endif
  return names;
}

// The path a line shows after the given text and before the given end.
std::optional<NativeString> PathBetween(const std::string& line, const std::string& before,
                                        const std::string& after) {
  const std::size_t start = line.find(before);
  const std::size_t end = line.rfind(after);
  if (start == std::string::npos || end == std::string::npos || end < start + before.size()) {
    return std::nullopt;
  }
  return testing::ReadShownPath(line.substr(start + before.size(), end - start - before.size()));
}

TEST(CliRunTest, HostileNamesReachTheReportErrorsAndProgressLineOnlyEscaped) {
  for (const NativeString& name : HostileNames()) {
    SCOPED_TRACE(ToUtf8(name));
    const NativeString path = VERIDUNE_NATIVE("tree/") + name;
    testing::MemoryFileSystem memory;
    testing::Bytes bytes = testing::Filler(3 * kBlockSize);
    testing::PlaceHeader(bytes, 0);
    testing::PlaceHeader(bytes, 100);
    memory.files[path].bytes = bytes;
    memory.files[path].fail_reads_from = 2 * kBlockSize;  // listed, then an error

    cli::Options options;
    options.paths = {path};
    const testing::InProcessRun run = testing::RunCliInProcess(options, memory, true);
    EXPECT_EQ(run.status, cli::kFound);
    const std::vector<std::string> out = Lines(run.out);
    const std::vector<std::string> err = Lines(run.err);

    for (const std::string& line : out) EXPECT_TRUE(testing::IsInertText(line)) << line;
    for (const std::string& line : err) EXPECT_TRUE(testing::IsInertText(line)) << line;
    EXPECT_EQ(testing::ReadShownPath(out[0]), path) << out[0];
    if (name == kCleanName) {
      EXPECT_EQ(out[0], ToUtf8(path));  // as it always was
    } else {
      EXPECT_EQ(out[0].front(), '"');  // never mistaken for a clean one
    }
    int errors = 0;
    int progress_lines = 0;
    for (const std::string& line : err) {
      if (line.find("read failed") != std::string::npos) {
        EXPECT_EQ(PathBetween(line, "veridune-cli: ", ": read failed"), path) << line;
        ++errors;
      } else if (line.find(" MB/s  ") != std::string::npos) {
        const std::string drawn = line.substr(0, line.find_last_not_of(' ') + 1);
        EXPECT_EQ(PathBetween(drawn, " MB/s  ", ""), path) << line;
        ++progress_lines;
      }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_GE(progress_lines, 1);
  }
}

// Under `taskset -c 0,1` on a machine of many cores, as many workers as the machine has
// cores took turns on two of them.
TEST(CliOptionsTest, DefaultJobsAreTheCoresTheProcessMayRunOn) {
  testing::ScopedAffinity two(2);
  if (!two.narrowed()) GTEST_SKIP() << "fewer than two processors here";
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine({"a.bin"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->jobs, 2);
  const cli::ParsedCommandLine given = cli::ParseCommandLine({"-j", "5", "a.bin"});
  ASSERT_TRUE(given.options);
  EXPECT_EQ(given.options->jobs, 5);
  const std::string help = cli::ParseCommandLine({"--help"}).output;
  const std::size_t jobs = help.find("--jobs");
  ASSERT_NE(jobs, std::string::npos);
  // "-j,--jobs INT:INT in [1 - 1024]=2": the default as the help gives it.
  const std::size_t shown = help.find("]=", jobs);
  ASSERT_NE(shown, std::string::npos) << help.substr(jobs, 200);
  EXPECT_EQ(help.substr(shown + 2, help.find_first_not_of("0123456789", shown + 2) - shown - 2),
            "2");
}

// The lister that reads file systems is built for Linux alone: Windows says so and scans
// nothing.
TEST(CliOptionsTest, FileSystemsIsTakenOnEitherSystem) {
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine({"--file-systems", "disk.img"});
  ASSERT_TRUE(parsed.options);
  EXPECT_TRUE(parsed.options->file_systems);
  const cli::ParsedCommandLine without = cli::ParseCommandLine({"disk.img"});
  ASSERT_TRUE(without.options);
  EXPECT_FALSE(without.options->file_systems);
}

TEST(CliRunTest, UsageErrorsShowHostileArgumentsEscaped) {
  testing::MemoryFileSystem memory;
  cli::Options options;
  options.paths = {VERIDUNE_NATIVE("a.exe")};
  options.split_folder = FromUtf8("out\x1b[2J");
  const testing::InProcessRun run = testing::RunCliInProcess(options, memory);
  EXPECT_EQ(run.status, cli::kUsageError);
  EXPECT_EQ(run.err,
            "veridune-cli: --split \"out\\x1b[2J\": not an existing folder\n"
            "Run with --help for more information.\n");

  cli::Options listed;
  listed.files_from = FromUtf8("no-such-list\x1b[2J.txt");
  const testing::InProcessRun list = testing::RunCliInProcess(listed, memory);
  EXPECT_EQ(list.status, cli::kUsageError);
  EXPECT_EQ(list.err.rfind("veridune-cli: --files-from \"no-such-list\\x1b[2J.txt\": ", 0), 0u)
      << list.err;
  for (const std::string& line : Lines(list.err)) EXPECT_TRUE(testing::IsInertText(line)) << line;

  // A name found by a script that begins with "-" is taken for an option.
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine({"a.exe", "-\x1b]0;pwned\x07.exe"});
  EXPECT_EQ(parsed.exit_code, cli::kUsageError);
  for (const std::string& line : Lines(parsed.error)) {
    EXPECT_TRUE(testing::IsInertText(line)) << line;
  }
  EXPECT_NE(parsed.error.find(R"(-\x1b]0;pwned\a.exe)"), std::string::npos) << parsed.error;
}

// Bound files to split, the first of which opens only once most of the others have been
// scanned: their outcomes wait behind it. The sources and the pieces live in memories of their
// own (workers look sources up while pieces are made), and every open file is counted.
class HeldBackSources : public testing::FileSystemWrapper {
 public:
  HeldBackSources(testing::MemoryFileSystem& sources, testing::MemoryFileSystem& output,
                  NativeString first, int release_after)
      : FileSystemWrapper(sources),
        output_(output),
        first_(std::move(first)),
        release_after_(release_after) {}

  SystemError OpenForReading(const NativeString& path,
                             std::unique_ptr<ReadableFile>* file) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (path == first_) {
      // Bounded, so that a fault shows as a failed expectation rather than a hang.
      released_.wait_for(lock, std::chrono::seconds(20),
                         [this] { return others_opened_ >= release_after_; });
    } else {
      ++others_opened_;
      released_.notify_all();
    }
    ++opens[path];
    lock.unlock();
    std::unique_ptr<ReadableFile> real;
    const SystemError error = FileSystemWrapper::OpenForReading(path, &real);
    if (error.ok()) *file = std::make_unique<Counted>(std::move(real), *this);
    return error;
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    return output_.IdentifyFolder(folder, id);
  }
  bool Exists(const NativeString& path) override { return output_.Exists(path); }
  SystemError CreateFolder(const NativeString& path) override { return output_.CreateFolder(path); }
  SystemError CreateNewFile(const NativeString& path,
                            std::unique_ptr<WritableFile>* file) override {
    return output_.CreateNewFile(path, file);
  }

  std::map<NativeString, int> opens;
  int most_open = 0;

 private:
  class Counted : public testing::ReadableFileWrapper {
   public:
    Counted(std::unique_ptr<ReadableFile> real, HeldBackSources& owner)
        : ReadableFileWrapper(std::move(real)), owner_(owner) {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.most_open = std::max(owner_.most_open, ++owner_.open_now_);
    }
    ~Counted() override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      --owner_.open_now_;
    }

   private:
    HeldBackSources& owner_;
  };

  testing::MemoryFileSystem& output_;
  const NativeString first_;
  const int release_after_;
  std::mutex mutex_;
  std::condition_variable released_;
  int others_opened_ = 0;
  int open_now_ = 0;
};

TEST(CliRunTest, SplitsFromTheFileItsScanOpenedKeepingFewOpenWhileOutcomesWait) {
  constexpr int kFiles = 300;
  constexpr int kJobs = 4;  // 256 outcomes may wait: more than may be kept open
  testing::MemoryFileSystem sources;
  testing::MemoryFileSystem output;
  output.AddFolder(VERIDUNE_NATIVE("out"));
  cli::Options options;
  options.jobs = kJobs;
  options.split_folder = VERIDUNE_NATIVE("out");
  for (int i = 0; i < kFiles; ++i) {
    const NativeString name = FromUtf8("file" + std::to_string(1000 + i) + ".bin");
    testing::Bytes bytes = testing::Filler(400, i);
    testing::PlaceHeader(bytes, 0);
    testing::PlaceHeader(bytes, 200);
    sources.files[name].bytes = bytes;
    options.paths.push_back(name);
  }
  HeldBackSources file_system(sources, output, options.paths[0], 200);
  const testing::InProcessRun run = testing::RunCliInProcess(options, file_system);
  EXPECT_EQ(run.status, cli::kFound) << run.err;
  EXPECT_EQ(run.err, "");

  int opened_once = 0;
  for (const NativeString& name : options.paths) {
    const NativeString piece = JoinPath(JoinPath(VERIDUNE_NATIVE("out"), name.substr(0, 8)),
                                        name.substr(0, 8) + VERIDUNE_NATIVE("_#2.exe"));
    ASSERT_EQ(output.files.count(piece), 1u) << ToUtf8(piece);
    const testing::Bytes& bytes = sources.files[name].bytes;
    EXPECT_EQ(output.files[piece].bytes, testing::Bytes(bytes.begin() + 200, bytes.end()));
    // Once for the scan, the facts and the split; twice where it could not be kept open.
    EXPECT_LE(file_system.opens[name], 2) << ToUtf8(name);
    opened_once += file_system.opens[name] == 1;
  }
  EXPECT_GE(opened_once, cli::kMostKeptOpen);
  EXPECT_LT(opened_once, kFiles) << "the outcomes never waited in numbers";
  // Those kept, one a worker, and one opened again for its split.
  EXPECT_LE(file_system.most_open, cli::kMostKeptOpen + kJobs + 1);
}

// A listed file that fitted in one block has its facts read from the bytes its scan read, so a
// default run reads it once; the facts are those read from the file (as --hash, which reads
// them from the file, gives them), and a file larger than a block is read again as before.
TEST(CliRunTest, FactsOfAFileThatFitsInABlockComeFromItsScanAndMatchThoseOfTheFile) {
  testing::MemoryFileSystem memory;
  const NativeString small = VERIDUNE_NATIVE("small.exe");
  const NativeString large = VERIDUNE_NATIVE("large.exe");
  memory.files[small].bytes =
      testing::Concat(testing::BuildProgram(6000), testing::BuildProgram(9000, true));
  memory.files[large].bytes =
      testing::Concat(testing::Concat(testing::BuildProgram(5000), testing::Filler(kBlockSize, 3)),
                      testing::BuildProgram(7000, true));
  std::map<NativeString, std::uint64_t> read;
  memory.on_read = [&](const NativeString& path, const testing::ReadRecord& record) {
    read[path] += record.size;
  };
  cli::Options options;
  options.paths = {small, large};
  options.json = true;
  options.jobs = 1;
  const testing::InProcessRun plain = testing::RunCliInProcess(options, memory);
  ASSERT_EQ(plain.status, cli::kFound) << plain.err;
  EXPECT_EQ(read[small], memory.files[small].bytes.size()) << "one read of each byte";
  EXPECT_GT(read[large], memory.files[large].bytes.size()) << "headers read again";

  options.hash = true;
  const testing::InProcessRun hashed = testing::RunCliInProcess(options, memory);
  ASSERT_EQ(hashed.status, cli::kFound) << hashed.err;
  const std::vector<json> plain_records = testing::JsonLines(plain.out);
  const std::vector<json> hashed_records = testing::JsonLines(hashed.out);
  ASSERT_EQ(plain_records.size(), hashed_records.size());
  for (std::size_t i = 0; i + 1 < plain_records.size(); ++i) {
    json images = hashed_records[i]["images"];
    ASSERT_TRUE(images.is_array()) << hashed_records[i];
    for (json& image : images) image.erase("sha256");
    EXPECT_EQ(plain_records[i]["images"], images);
    EXPECT_EQ(plain_records[i]["images"].size(), 2u) << plain_records[i];
  }
}

// A name whose bytes no text holds: Linux, a byte that is no UTF-8; Windows, a lone surrogate.
#ifdef _WIN32
const NativeString kNoText(1, static_cast<NativeChar>(0xD800));
#else
const NativeString kNoText(1, '\xff');
#endif

// The name whose bytes (on Windows its UTF-16LE) base64 gives, or nothing.
std::optional<NativeString> NameOfBase64(const json& base64) {
  if (!base64.is_string()) return std::nullopt;
  const std::optional<std::string> bytes = testing::DecodeBase64(base64.get<std::string>());
  if (!bytes || bytes->size() % sizeof(NativeChar) != 0) return std::nullopt;
  NativeString name;
  for (std::size_t i = 0; i < bytes->size(); i += sizeof(NativeChar)) {
    std::make_unsigned_t<NativeChar> unit = 0;
    for (std::size_t k = 0; k < sizeof(NativeChar); ++k) {
      unit |= static_cast<std::make_unsigned_t<NativeChar>>(
          static_cast<unsigned char>((*bytes)[i + k]) << (8 * k));
    }
    name += static_cast<NativeChar>(unit);
  }
  return name;
}

TEST(CliRunTest, PiecesAndCarvedFilesOfANameThatIsNoTextAreGivenExactlyBesideTheirText) {
  testing::MemoryFileSystem memory;
  const testing::Bytes joined = testing::Concat(testing::Image(300), testing::Image(300));
  const NativeString odd = VERIDUNE_NATIVE("odd") + kNoText + VERIDUNE_NATIVE(".exe");
  memory.files[odd].bytes = joined;
  memory.files[VERIDUNE_NATIVE("plain.exe")].bytes = joined;
  memory.AddFolder(VERIDUNE_NATIVE("split"));
  memory.AddFolder(VERIDUNE_NATIVE("carve"));
  cli::Options options;
  options.paths = {odd, VERIDUNE_NATIVE("plain.exe")};
  options.json = true;
  options.split_folder = VERIDUNE_NATIVE("split");
  options.carve_folder = VERIDUNE_NATIVE("carve");
  const testing::InProcessRun run = testing::RunCliInProcess(options, memory);
  ASSERT_EQ(run.status, cli::kFound) << run.err;
  const std::vector<json> records = testing::JsonLines(run.out);
  ASSERT_EQ(records.size(), 3u);

  for (const char* key : {"pieces", "carved"}) {
    SCOPED_TRACE(key);
    const json& texts = records[0][key];
    const json& exact = records[0][std::string(key) + "_base64"];
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(exact.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::optional<NativeString> name = NameOfBase64(exact[i]);
      ASSERT_TRUE(name.has_value()) << exact[i];
      EXPECT_EQ(ToUtf8(*name), texts[i]);
      EXPECT_EQ(memory.files.count(*name), 1u) << texts[i];  // the file written, by its name
    }
    // Names that are text: as before, with nothing beside them.
    EXPECT_EQ(records[1][key].size(), 2u);
    EXPECT_FALSE(records[1].contains(std::string(key) + "_base64"));
  }
}

}  // namespace
}  // namespace veridune
