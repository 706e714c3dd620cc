// veridune-cli on what only Linux has: names that are not UTF-8, FIFOs and devices, terminals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/cli/run_program.h"
#include "tests/support/base64.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using nlohmann::json;
using testing::RunCli;
using testing::TempFolder;

// 600 bytes with headers at 0 and 300, enough to be reported as bound.
const testing::Bytes kJoined = testing::Concat(testing::Image(300), testing::Image(300));

// The string literals are broken after \xff because a hex escape takes in every hex digit that
// follows, and "a" and "d" are hex digits.
TEST(CliPosixTest, NameThatIsNotUtf8IsShownEscapedAndGivenExactly) {
  TempFolder root;
  TempFolder out;
  // Invalid UTF-8, and "\" and ":" that are ordinary characters of a Linux name.
  const std::string name =
      "b\xff"
      "ad\\:.exe";
  const std::string path = root.Write(name, kJoined);

  const testing::ProgramRun run = RunCli({"--json", "--split", out.native(), root.native()});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const json record = testing::JsonLines(run.out).at(0);
  // JSON text has to be valid UTF-8, so the byte 0xFF appears as the replacement character U+FFFD.
  // That loses the real name, which is why path_base64 carries the exact bytes.
  EXPECT_EQ(record["path"], root.native() +
                                "/b\xEF\xBF\xBD"
                                "ad\\:.exe");
  EXPECT_EQ(testing::DecodeBase64(record["path_base64"]), path);
  // On disk nothing is replaced: the folder and the pieces hold the raw 0xFF byte.
  const std::string folder = out.native() +
                             "/b\xff"
                             "ad\\:";
  EXPECT_EQ(testing::ReadWholeFile(folder + "/b\xff"
                                            "ad\\:_#2.exe"),
            testing::Image(300));

  // The text report escapes instead of replacing. A backslash of the name is doubled, so it cannot
  // be mistaken for the start of an escape such as \xff.
  const testing::ProgramRun text = RunCli({path});
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "\"" + root.native() + "/b\\xffad\\\\:.exe\"");
}

// Split pieces keep the names the split rules make; only what the terminal is shown changes.
TEST(CliPosixTest, HostileNameIsShownEscapedOnATerminalAndItsPiecesKeepTheirNames) {
  TempFolder root;
  TempFolder out;
  // ESC ]0; up to BEL sets a terminal's title, and the newline would break a report line in two if
  // either were printed raw.
  const std::string evil = "evil\x1b]0;pwned\x07\nfake";
  root.Write(evil + ".exe", kJoined);
  // Never created, so its name reaches the terminal through an error message. It holds ESC [2J,
  // which clears the screen, and 0x9B, the one-byte form of ESC [.
  const std::string gone = root.Path("gone\x1b[2J\x9b.exe");
  const testing::ProgramRun run =
      testing::RunCliWithTerminal({"--split", out.native(), root.native(), gone});
  // A bound file was found, and that decides the status even though the other path failed.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string shown = R"(evil\x1b]0;pwned\a\nfake)";
  const std::string pieces = out.native() + "/" + shown + "/" + shown;
  // The hashes are checked elsewhere; here only what names the file matters.
  std::string report;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("sha256") == std::string::npos) report += line + "\n";
  }
  // The missing file is counted among the two examined as well as being the one error.
  EXPECT_EQ(report, "\"" + root.native() + "/" + shown +
                        ".exe\"\n"
                        "  size:    600 bytes\n"
                        "  headers: 2, at offsets\n"
                        "    0 (0x0)             other 50450000, size unknown, start\n"
                        "    300 (0x12C)         other 50450000, size unknown, appended\n"
                        "  pieces:  2\n"
                        "    \"" +
                        pieces +
                        "_#1.exe\"\n"
                        "    \"" +
                        pieces +
                        "_#2.exe\"\n"
                        "\n"
                        "Examined 2 files: 1 bound, 1 error.\n");
  EXPECT_EQ(testing::ReadWholeFile(out.Path(evil + "/" + evil + "_#2.exe")), testing::Image(300));
  // The terminal had the progress line and the error, and nothing it could act on.
  EXPECT_NE(run.err.find(" MB/s  "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("veridune-cli: \"" + root.native() + R"(/gone\x1b[2J\x9b.exe": )"),
            std::string::npos)
      << run.err;
  // The length 6 is given because the set ends in a NUL, at which a plain C string would stop.
  // Carriage return is not in the set, since the progress line uses it to go back to its start.
  EXPECT_EQ(run.err.find_first_of(std::string("\x1b\x07\x7f\x9b\t\0", 6)), std::string::npos)
      << run.err;
}

TEST(CliPosixTest, NulSeparatedListGivesNamesHoldingNewlinesExactly) {
  TempFolder root;
  const std::string newline_file = root.Write("new\nline.exe", kJoined);
  root.Write("folder\nname/inside\n.exe", kJoined);
  const std::string folder = root.native() + "/folder\nname";
  // Each name is ended by a NUL, the last one too. The second is a folder, so the file inside it
  // is found by walking.
  const std::string list_text = newline_file + '\0' + folder + '\0';
  const std::string list = root.Write("list", testing::Bytes(list_text.begin(), list_text.end()));

  const testing::ProgramRun run = RunCli({"--json", "--files-from", list, "-0"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  using record = nlohmann::ordered_json;
  EXPECT_EQ(
      testing::WithoutFacts(testing::JsonLines(run.out)),
      testing::JsonLines(
          record({{"type", "bound"}, {"path", newline_file}, {"size", 600}, {"offsets", {0, 300}}})
              .dump() +
          "\n" +
          record({{"type", "bound"},
                  {"path", folder + "/inside\n.exe"},
                  {"size", 600},
                  {"offsets", {0, 300}}})
              .dump() +
          "\n" +
          R"({"type":"summary","examined":2,"listed":2,"errors":0})"
          "\n"));

  // Read as lines, the same list names other, missing files.
  const testing::ProgramRun lines = RunCli({"--json", "--files-from", list});
  // Cut at newlines the list gives three names, the first ending in "/new" and the others with a
  // NUL inside or at the end. None exists, and with nothing bound the errors make the status 3.
  EXPECT_EQ(lines.exit_code, 3);
  EXPECT_EQ(lines.out.find("\"bound\""), std::string::npos);
}

TEST(CliPosixTest, ListThatFailsPartWayIsAnErrorAndProcessSubstitutionIsRead) {
  TempFolder root;
  const std::string file = root.Write("joined.exe", kJoined);
  // A folder opens as a stream on Linux, and its first read fails.
  const testing::ProgramRun folder = RunCli({"--json", "--files-from", root.native()});
  EXPECT_EQ(folder.exit_code, 3);
  // The failure is reported under the list's own path. It counts as an error but not as a file
  // examined.
  EXPECT_EQ(folder.out,
            nlohmann::ordered_json({{"type", "error"},
                                    {"path", root.native()},
                                    {"message", "cannot read the list: Is a directory"}})
                    .dump() +
                "\n"
                R"({"type":"summary","examined":0,"listed":0,"errors":1})"
                "\n");
  // A FIFO, as a shell's <(find ...) gives, is waited on and read.
  const std::string fifo = root.native() + "/list.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer needs its own thread: RunCli returns only when the program has ended, and the
  // program cannot end before the list has been written and closed.
  std::thread writer([&] {
    // Without a reader a writer's open fails at once; the test never hangs on a missing one.
    for (int tries = 0; tries < 3000; ++tries) {
      // This fails until the program has the FIFO open for reading. 3000 tries 10 ms apart allow
      // it about 30 seconds.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const std::string line = file + "\n";
        EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
        // The close just before gives the reader its end of file, without which it would wait for
        // more names.
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "veridune-cli never opened the FIFO";
  });
  const testing::ProgramRun piped = RunCli({"--files-from", fifo});
  // Joined before anything else, because destroying a thread that is still joinable ends the whole
  // test process.
  writer.join();
  EXPECT_EQ(piped.exit_code, 1) << piped.err;
  EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')), file);
}

TEST(CliPosixTest, FifosAndDevicesAreReportedAndNeverWaitedOn) {
  TempFolder root;
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would never return
  // and the test would hang.
  ASSERT_EQ(::mkfifo(root.Path("pipe.exe").c_str(), 0600), 0);
  root.Write("joined.exe", kJoined);
  const testing::ProgramRun run =
      RunCli({"--json", root.native(), root.Path("pipe.exe"), "/dev/null"});
  // joined.exe is still found among the refused entries, so the status is 1 and not 3.
  EXPECT_EQ(run.exit_code, 1);
  int not_regular = 0;
  for (const json& record : testing::JsonLines(run.out)) {
    if (record["type"] == "error") {
      EXPECT_EQ(record["message"], "not a regular file");
      ++not_regular;
    }
  }
  EXPECT_EQ(not_regular, 3);  // the FIFO found, the FIFO named, the device named
}

TEST(CliPosixTest, UnreadableFileAndFolderAreErrors) {
  // Root reads files and folders whatever their permission bits say, so neither error would occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  TempFolder root;
  ::chmod(root.Write("locked.exe", kJoined).c_str(), 0);
  ::chmod(root.MakeFolder("closed").c_str(), 0);
  const testing::ProgramRun run = RunCli({"--json", root.native()});
  // The only file that could be bound cannot be opened, which leaves two errors and nothing found.
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.out.find("\"errors\":2"), std::string::npos) << run.out;
}

TEST(CliPosixTest, ProgressLineIsDrawnOnATerminalAndClearedAtTheEnd) {
  TempFolder root;
  for (int i = 0; i < 20; ++i) root.Write("f" + std::to_string(i) + ".exe", kJoined);
  const testing::ProgramRun run = testing::RunCliWithTerminal({"--json", root.native()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(" files, "), std::string::npos);
  EXPECT_NE(run.err.find("MB/s"), std::string::npos);
  // The last thing on the terminal is a blank line over the progress, back at its start.
  ASSERT_GE(run.err.size(), 2u);
  EXPECT_EQ(run.err.back(), '\r');
  // The search starts one before the last character to skip the final carriage return and find the
  // one before it. What lies between them must be spaces only, which is the blanked progress line.
  EXPECT_EQ(run.err.substr(run.err.rfind('\r', run.err.size() - 2) + 1).find_first_not_of(" \r"),
            std::string::npos);
  EXPECT_EQ(run.out.find('\r'), std::string::npos);  // never in the records
}

}  // namespace
}  // namespace veridune
