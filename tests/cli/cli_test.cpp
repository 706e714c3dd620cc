// veridune-cli as a user runs it: the built program, on generated folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "detect/scanner.h"
#include "platform/sha256.h"
#include "search/native_path.h"
#include "search/walk.h"
#include "tests/cli/corpus.h"
#include "tests/cli/run_program.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/pe_builder.h"
#include "tests/support/reference_scanner.h"
#include "tests/support/reference_walk.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_snapshot.h"

namespace veridune {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Bytes;
using testing::ProgramRun;
using testing::RunCli;
using testing::TempFolder;

// Lets a test write its arguments as UTF-8 literals on either system; the program is started with
// native strings, which are wide on Windows.
NativeString Arg(const char* text) { return FromUtf8(text); }

using testing::JsonLines;
using testing::WithoutFacts;

// What --json must say about root: the reference walk order, the reference scan of each file
// that passes the filter.
std::vector<json> ExpectedRecords(const TempFolder& root, const Signatures& signatures,
                                  const SearchOptions& filter) {
  // The records are built with type, path, size and offsets alone, so a run's own records must
  // pass through WithoutFacts before they are compared with these.
  std::vector<json> records;
  int examined = 0;
  int listed = 0;
  for (const fs::path& file : testing::ReferenceWalkOrder(root.path())) {
    if (!PassesFilter(filter, file.native())) continue;
    // Counted once the filter lets the file through and before its bytes are judged, so a file
    // that is not bound raises examined but not listed.
    ++examined;
    const Bytes bytes = testing::ReadWholeFile(file.native());
    const std::vector<std::uint64_t> offsets = testing::ReferenceHeaderOffsets(bytes, signatures);
    if (!IsBound(offsets)) continue;
    ++listed;
    records.push_back({{"type", "bound"},
                       {"path", ToUtf8(file.native())},
                       {"size", bytes.size()},
                       {"offsets", offsets}});
  }
  // The summary closes the list even when nothing was bound. Its errors are fixed at 0, so the
  // expectation holds just for folders whose files can all be read.
  records.push_back(
      {{"type", "summary"}, {"examined", examined}, {"listed", listed}, {"errors", 0}});
  return records;
}

// One corpus serves every test of the suite: it is written once, and each test ends by asking the
// watch whether anything in it changed. A test that needs a place for its own files or for pieces
// must therefore use another temporary folder, since a file written under root_ would fail
// TearDown and could also enter later walks.
class CliCorpusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempFolder;
    testing::WriteCorpus(*root_, 20240611);
    // Made after the corpus is written, so that the state it compares with is the finished tree
    // and writing the files does not count as a change.
    watch_ = new testing::TreeWatch(root_->path());
  }
  static void TearDownTestSuite() {
    // Taken down in the reverse order of creation: the watch was given the folder's path, so it
    // goes before the folder does.
    delete watch_;
    delete root_;
    root_ = nullptr;
  }
  // No run may change an examined file, not even its modification time.
  void TearDown() override { EXPECT_EQ(watch_->Changes(), ""); }

  static TempFolder* root_;
  static testing::TreeWatch* watch_;
};

TempFolder* CliCorpusTest::root_ = nullptr;
testing::TreeWatch* CliCorpusTest::watch_ = nullptr;

// Each run is checked twice: its records against the reference, without the facts the reference
// does not compute, and its raw output against the first run's. The second check covers the facts
// and the exact bytes, which the first leaves out.
TEST_F(CliCorpusTest, JsonAgreesWithTheReferenceInWalkOrderWhateverTheThreads) {
  const std::vector<json> expected =
      ExpectedRecords(*root_, Signatures(), SearchOptions{.search_limit = SearchLimit::kAll});
  // Keeps the comparison from passing on next to nothing: an empty corpus would give one summary
  // record and agree with a run that found no files.
  ASSERT_GT(expected.size(), 10u);
  ProgramRun first;
  for (const char* jobs : {"1", "3", "8"}) {
    const ProgramRun run = RunCli({Arg("--json"), Arg("-j"), Arg(jobs), root_->native()});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(WithoutFacts(JsonLines(run.out)), expected) << "with -j " << jobs;
    EXPECT_EQ(run.err, "");  // no progress line where stderr is no terminal
    // An exit code of -1 marks that no run has been stored yet. The run with -j 1 is kept here,
    // and those with 3 and 8 are then held to its output byte for byte.
    if (first.exit_code == -1) first = run;
    EXPECT_EQ(run.out, first.out) << "with -j " << jobs;
  }
}

// From four workers on a listed file's record is made on its worker, below on the delivering
// thread: the text and the JSON, with hashes and signatures, are the same either way.
TEST_F(CliCorpusTest, RecordsMadeOnTheWorkersAreTheRecordsMadeInDelivery) {
  // No option gives the plain text report, --hash adds digests to it, and the last set asks for
  // JSON with hashes and signature checks. Each set is run with 1 and 3 workers, below the change
  // at four, and with 8, above it.
  for (const std::vector<const char*>& options :
       std::vector<std::vector<const char*>>{{}, {"--hash"}, {"--json", "--hash", "--verify"}}) {
    std::vector<ProgramRun> runs;
    for (const char* jobs : {"1", "3", "8"}) {
      std::vector<NativeString> args = {Arg("-j"), Arg(jobs)};
      for (const char* option : options) args.push_back(Arg(option));
      args.push_back(root_->native());
      runs.push_back(RunCli(args));
      EXPECT_EQ(runs.back().exit_code, 1) << runs.back().err;
    }
    // Equal outputs prove little if they are all empty or a bare summary, so the first must have
    // some length before the others are compared with it.
    EXPECT_GT(runs.front().out.size(), 1000u);
    for (const ProgramRun& run : runs) {
      EXPECT_EQ(run.out, runs.front().out);
      EXPECT_EQ(run.err, runs.front().err);
    }
  }
}

// Six runs: three limits, each with and without --multi-ext. The expected records use
// CorpusSignatures while the program reads the text of CorpusSignatureFile, so the two must
// describe the same signatures; a change to one needs the same change to the other.
TEST_F(CliCorpusTest, SignatureFileAndFilterAgreeWithTheReference) {
  TempFolder elsewhere;
  const std::string text = testing::CorpusSignatureFile();
  // Written outside the corpus, where it would otherwise be seen as a change to the watched tree
  // and be a file for the walk to meet.
  const NativeString signature_file = elsewhere.Write("rows.ini", Bytes(text.begin(), text.end()));
  for (const char* limit : {"exe", "dll", "exe+dll"}) {
    for (const bool multi : {false, true}) {
      // The same limit in its two forms: the word given on the command line and the value given to
      // the reference's filter. A word other than exe or dll falls through to kExeAndDll, so a
      // limit added to the loop needs a branch of its own here.
      SearchOptions filter{.search_limit = std::string(limit) == "exe"   ? SearchLimit::kExe
                                           : std::string(limit) == "dll" ? SearchLimit::kDll
                                                                         : SearchLimit::kExeAndDll,
                           .multi_extension = multi};
      std::vector<NativeString> arguments = {Arg("--json"), Arg("--limit"), Arg(limit),
                                             Arg("--signatures"), signature_file};
      if (multi) arguments.push_back(Arg("--multi-ext"));
      arguments.push_back(root_->native());
      const ProgramRun run = RunCli(arguments);
      EXPECT_EQ(WithoutFacts(JsonLines(run.out)),
                ExpectedRecords(*root_, testing::CorpusSignatures(), filter))
          << limit << (multi ? " --multi-ext" : "");
    }
  }
}

// Works out each folder and piece name again from the source's name and its place in the report,
// then compares the piece's bytes with the slice of the source. It relies on the records coming in
// walk order, because the number added to a repeated name depends on how many files before it
// shared that name.
TEST_F(CliCorpusTest, SplitPiecesAreExactSlicesNamedAndNumberedInWalkOrder) {
  TempFolder out;
  const ProgramRun run = RunCli({Arg("--json"), Arg("--split"), out.native(), root_->native()});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  std::map<NativeString, int> uses;  // of each base name, in walk order
  int pieces_checked = 0;
  for (const json& record : JsonLines(run.out)) {
    if (record["type"] != "bound") continue;
    const NativeString source = FromUtf8(record["path"]);
    const Bytes bytes = testing::ReadWholeFile(source);
    // The base is what stands before the first dot, not the last: "setup.tar.exe" gives "setup".
    // Without a dot, find returns npos and substr keeps the whole name, as for "Makefile".
    const NativeString base = FileNameOf(source).substr(0, FileNameOf(source).find('.'));
    // Takes the count before raising it. The first "setup" gets 0 and the folder "setup", the
    // second gets 1 and the folder "setup1", the third "setup2". Only the folder is numbered so;
    // the pieces inside keep the plain base, as in "setup1/setup_#1.exe".
    const int use = uses[base]++;
    const NativeString folder =
        JoinPath(out.native(), base + (use == 0 ? NativeString() : FromUtf8(std::to_string(use))));
    const std::vector<std::uint64_t> offsets = record["offsets"];
    ASSERT_EQ(record["pieces"].size(), offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) {
      const NativeString piece = FromUtf8(record["pieces"][k]);
      EXPECT_EQ(piece,
                JoinPath(folder, base + Arg("_#") + FromUtf8(std::to_string(k + 1)) + Arg(".exe")));
      // A piece runs from its header to the next one, and the last to the end of the file. Offsets
      // 0 and 300 in a file of 600 bytes give 0 to 300 and 300 to 600. Bytes ahead of the first
      // header belong to no piece.
      const std::uint64_t end = k + 1 < offsets.size() ? offsets[k + 1] : bytes.size();
      EXPECT_EQ(testing::ReadWholeFile(piece),
                Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offsets[k]),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end)));
      ++pieces_checked;
    }
  }
  EXPECT_GT(pieces_checked, 10);
  // At least two bound files must share the base "setup", or the numbering of folders would go
  // untested. The lookup is safe to make here, after the loop, as it adds an entry when the name
  // is absent.
  EXPECT_GE(uses[Arg("setup")], 2);
  // Reads as an implication: if a bound file named "Makefile" was reported, its folder must exist
  // under the bare name. Where none was reported there is nothing to ask.
  EXPECT_TRUE(fs::exists(fs::path(JoinPath(out.native(), Arg("Makefile")))) ||
              uses.count(Arg("Makefile")) == 0);
}

// Hashes the half-open range from begin up to, not including, end. It needs begin <= end <=
// bytes.size(): the length is an unsigned difference and is not checked.
std::string Sha256Of(const Bytes& bytes, std::size_t begin, std::size_t end) {
  Sha256 hash;
  hash.Update(bytes.data() + begin, end - begin);
  return HexDigest(hash.Finish());
}

TEST(CliTest, TextReportShowsEachListedFileWithItsImagesAndASummary) {
  TempFolder root;
  testing::CraftedPe exe;
  // Each pair is a file offset and a size: the last section starts at 0xC00 and takes 0x400 bytes,
  // so the image ends at 0x1000, which is 4096. The first image is built to just that length and
  // has no overlay.
  exe.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  testing::CraftedPe dll = exe;
  // The copy keeps the sections, so this image also ends after 4096 bytes, but it is built to
  // 1,230,000. The remaining 1,225,904 are what the report calls its overlay, and the two together
  // make the file's 1,234,096 bytes.
  dll.pe32_plus = false;
  dll.machine = 0x14C;
  // In the PE format 0x2000 is the flag for a DLL, 0x0100 for a 32-bit machine and 0x0002 for an
  // executable image. Together with the machine and the subsystem they give the report's "PE32 x86
  // console dll".
  dll.characteristics = 0x2102;
  dll.subsystem = 3;
  const Bytes bytes = testing::Concat(testing::BuildPe(exe, 4096), testing::BuildPe(dll, 1230000));
  const NativeString file = root.Write("joined.exe", bytes);
  const ProgramRun run = RunCli({Arg("--hash"), file});
  EXPECT_EQ(run.exit_code, 1);
  // The second image's digest covers 4096 to 8192, the image without its overlay, while the digest
  // at the top covers the whole file.
  EXPECT_EQ(run.out, ToUtf8(file) + "\n" +
                         "  size:    1,234,096 bytes\n"
                         "  sha256:  " +
                         Sha256Of(bytes, 0, bytes.size()) + "\n" +
                         "  headers: 2, at offsets\n"
                         "    0 (0x0)             PE32+ x86-64 GUI exe, 4,096 bytes, start\n"
                         "                        sha256 " +
                         Sha256Of(bytes, 0, 4096) + "\n" +
                         "    4096 (0x1000)       PE32 x86 console dll, 4,096 bytes, appended, "
                         "overlay 1,225,904 bytes\n"
                         "                        sha256 " +
                         Sha256Of(bytes, 4096, 8192) + "\n" +
                         "\n"
                         "Examined 1 file: 1 bound, 0 errors.\n");
  EXPECT_EQ(run.err, "");
  // Unasked, no hash: the facts alone.
  EXPECT_EQ(RunCli({file}).out, ToUtf8(file) + "\n" +
                                    "  size:    1,234,096 bytes\n"
                                    "  headers: 2, at offsets\n"
                                    "    0 (0x0)             PE32+ x86-64 GUI exe, 4,096 bytes, "
                                    "start\n"
                                    "    4096 (0x1000)       PE32 x86 console dll, 4,096 bytes, "
                                    "appended, overlay 1,225,904 bytes\n"
                                    "\n"
                                    "Examined 1 file: 1 bound, 0 errors.\n");
}

// --limit exe would pass over a .jpg met in a folder, but a file named on the command line is not
// filtered. The missing file comes first among the arguments, so the test also shows that its
// failure does not stop the one after it.
TEST(CliTest, NamedFileIsExaminedWhateverItsNameAndFailuresGoOn) {
  TempFolder root;
  const NativeString joined =
      root.Write("picture.jpg", testing::Concat(testing::Image(300), testing::Image(300)));
  const NativeString missing = root.Path("missing.exe");
  const ProgramRun run = RunCli({Arg("--json"), Arg("--limit"), Arg("exe"), missing, joined});
  EXPECT_EQ(run.exit_code, 1);  // found comes first
  const std::vector<json> records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["type"], "error");
  EXPECT_EQ(records[0]["path"], ToUtf8(missing));
  EXPECT_FALSE(records[0]["message"].get<std::string>().empty());
  EXPECT_EQ(records[1]["path"], ToUtf8(joined));
  // The missing file counts as examined as well as an error, which makes 2 examined for one file
  // read.
  EXPECT_EQ(records[2], (json{{"type", "summary"}, {"examined", 2}, {"listed", 1}, {"errors", 1}}));
}

TEST(CliTest, ExitStatusSaysWhetherSomethingWasFoundOrFailed) {
  TempFolder root;
  root.MakeFolder("empty");
  const ProgramRun empty = RunCli({Arg("--json"), root.Path("empty")});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "{\"type\":\"summary\",\"examined\":0,\"listed\":0,\"errors\":0}\n");

  // A single image has one header and is not bound, so the status stays 0 although a file was
  // examined.
  root.Write("plain.exe", testing::Image(500));
  EXPECT_EQ(RunCli({root.Path("plain.exe")}).exit_code, 0);

  // With nothing bound, a failure decides the status: 3. In the text report the failure goes to
  // stderr, after the path, and the summary on stdout counts it.
  const ProgramRun failed = RunCli({root.Path("plain.exe"), root.Path("gone")});
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_NE(failed.err.find(ToUtf8(root.Path("gone")) + ": "), std::string::npos);
  EXPECT_NE(failed.out.find("Examined 2 files: 0 bound, 1 error."), std::string::npos);
}

TEST(CliTest, FailedSplitOrCarveIsAnErrorAndTheRunGoesOn) {
  TempFolder root;
  const Bytes joined = testing::Concat(testing::Image(300), testing::Image(300));
  // A folder of this name can be made, a piece named after it cannot: too long a name.
  const std::string long_name(250, 'x');
  const NativeString too_long = root.Write(long_name, joined);  // files come before folders
  const NativeString other = root.Write("b/other.exe", joined);
  // The long name has no dot, so all 250 characters are its base. They fit the usual limit of 255
  // for one name, but a split piece adds "_#1.exe", seven more, and 257 do not.
  for (const auto& [option, list, message] :
       {std::tuple{"--split", "pieces", "cannot split: cannot create the piece"},
        std::tuple{"--carve", "carved", "cannot carve: cannot create the piece"}}) {
    SCOPED_TRACE(option);
    // A new folder for each option, so that the carve does not meet what the split left behind.
    TempFolder out;
    const ProgramRun run = RunCli({Arg("--json"), Arg(option), out.native(), root.native()});
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<json> records = JsonLines(run.out);
    // The failed file gives two records, its bound record with an empty list and then an error
    // with the same path. The other file and the summary follow, which shows that the run went on.
    ASSERT_EQ(records.size(), 4u) << run.out;
    EXPECT_EQ(records[0]["path"], ToUtf8(too_long));
    EXPECT_EQ(records[0][list], json::array());
    EXPECT_EQ(records[1]["type"], "error");
    EXPECT_EQ(records[1]["path"], ToUtf8(too_long));
    EXPECT_NE(records[1]["message"].get<std::string>().find(message), std::string::npos);
    EXPECT_EQ(records[2]["path"], ToUtf8(other));
    EXPECT_EQ(records[2][list].size(), 2u);
    EXPECT_EQ(records[3]["errors"], 1);
  }
}

// The folder and the pieces can differ in name. "invoice .pdf.exe" has the base "invoice " with
// its space: the folder drops the space, because Windows strips one at the end of a folder's name,
// while the pieces keep it, since more text follows. ".hidden.exe" has an empty base, which cannot
// name a folder, so the folder is "1" and the pieces start with "_#".
TEST(CliTest, SplitOfNamesEndingInASpaceOrADotWritesEveryPiece) {
  TempFolder root;
  TempFolder out;
  // Different lengths, so that pieces swapped or cut in the wrong place cannot compare equal.
  const Bytes first = testing::Image(300), second = testing::Image(700);
  const Bytes joined = testing::Concat(first, second);
  // Each in a folder of its own, so that the order of the pieces' folders is the walk's.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"invoice .pdf.exe", "invoice/invoice _#"},
      {"trail. .exe", "trail/trail_#"},
      {".hidden.exe", "1/_#"},
      {"noext", "noext/noext_#"},
      {"two..dots.exe", "two/two_#"}};
  std::vector<NativeString> sources;
  // The sources are named one by one in the order of the cases, so that records[i] belongs to
  // cases[i].
  for (const auto& [name, piece] : cases) sources.push_back(root.Write(name + "/" + name, joined));
  std::vector<NativeString> arguments = {Arg("--json"), Arg("--split"), out.native()};
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  const ProgramRun run = RunCli(arguments);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<json> records = JsonLines(run.out);
  ASSERT_EQ(records.size(), cases.size() + 1) << run.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NativeString piece1 = out.Path(cases[i].second + "1.exe");
    const NativeString piece2 = out.Path(cases[i].second + "2.exe");
    EXPECT_EQ(records[i]["pieces"], json({ToUtf8(piece1), ToUtf8(piece2)})) << cases[i].first;
    EXPECT_EQ(testing::ReadWholeFile(piece1), first) << cases[i].first;
    EXPECT_EQ(testing::ReadWholeFile(piece2), second) << cases[i].first;
  }
  EXPECT_EQ(records.back()["errors"], 0);
}

// The name becomes part of the test's name, so it must be unique among the cases and hold just
// letters, digits and underscores. The arguments are placed ahead of the folder to scan.
struct UsageCase {
  const char* name;
  std::vector<const char*> arguments;
};

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

// The folder given last holds a bound file. Had the program scanned it in spite of the bad option,
// there would be a report on stdout and a status of 1 instead of 2.
TEST_P(CliUsageTest, IsRefusedWithStatus2AndNothingScanned) {
  TempFolder root;
  root.Write("joined.exe", testing::Concat(testing::Image(300), testing::Image(300)));
  std::vector<NativeString> arguments;
  for (const char* argument : GetParam().arguments) arguments.push_back(Arg(argument));
  arguments.push_back(root.native());
  const ProgramRun run = RunCli(arguments);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  // One prefix and one hint, whichever part of the program refused.
  const std::string prefix = "veridune-cli: ";
  const std::string hint = "\nRun with --help for more information.\n";
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_EQ(run.err.find(prefix, 1), std::string::npos) << run.err;
  // Some message must stand between the prefix and the hint. This also stops the test before the
  // subtraction below could wrap around on an output shorter than the hint.
  ASSERT_GT(run.err.size(), prefix.size() + hint.size()) << run.err;
  // The first place the hint is found must be the very end, which shows both that it closes the
  // output and that it appears once.
  EXPECT_EQ(run.err.find(hint), run.err.size() - hint.size()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, CliUsageTest,
    ::testing::Values(UsageCase{"unknown_limit", {"--limit", "com"}},
                      UsageCase{"no_jobs", {"-j", "0"}},
                      UsageCase{"jobs_not_a_number", {"--jobs", "many"}},
                      UsageCase{"missing_signature_file", {"--signatures", "no-such.ini"}},
                      UsageCase{"split_into_nothing", {"--split", "no-such-folder"}},
                      UsageCase{"carve_into_nothing", {"--carve", "no-such-folder"}},
                      UsageCase{"unknown_option", {"--fast"}},
                      UsageCase{"missing_list", {"--files-from", "no-such-list.txt"}},
                      UsageCase{"unnamed_list", {"--files-from", ""}},
                      UsageCase{"null_without_a_list", {"-0"}},
                      UsageCase{"empty_pattern", {"--exclude", ""}},
                      // Linux: roots that cannot be read; Windows: roots are the system's.
                      UsageCase{"missing_roots", {"--trust", "no-such-roots.pem"}},
                      UsageCase{"unnamed_roots", {"--trust", ""}},
                      // The folder after it is taken as the pattern: nothing is left to scan.
                      UsageCase{"pattern_eats_the_only_path", {"--exclude"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A path is required for a scan but not for --help or --version, which answer on stdout with
// status 0.
TEST(CliTest, WithoutPathsIsAUsageErrorAndHelpAndVersionAnswer) {
  const ProgramRun none = RunCli({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "veridune-cli: PATH or --files-from FILE is required\n"
            "Run with --help for more information.\n");
  const ProgramRun help = RunCli({Arg("--help")});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--multi-ext"), std::string::npos);
  const ProgramRun version = RunCli({Arg("--version")});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("veridune-cli ", 0), 0u);
}

TEST(CliTest, ListedPathsFollowTheArgumentsAndAreHandledLikeThem) {
  TempFolder root;
  const testing::Bytes joined = testing::Concat(testing::Image(300), testing::Image(300));
  const NativeString named = root.Write("named.exe", joined);
  root.Write("folder/inside.exe", joined);
  root.Write("folder/skipped.exe", joined);
  const NativeString listed_file = root.Write("listed.bin", joined);
  const NativeString missing = JoinPath(root.native(), Arg("missing.exe"));
  const NativeString folder = JoinPath(root.native(), Arg("folder"));
  // Empty lines are passed over; the last path needs no newline after it.
  const std::string list = "\n" + ToUtf8(listed_file) + "\n\n" + ToUtf8(folder) + "\n" +
                           ToUtf8(missing) + "\n" + ToUtf8(named);
  // The list lies beside the files it names but is not examined itself: the root is not among the
  // paths, just two files, a missing one and the inner folder.
  const NativeString list_file = root.Write("list.txt", testing::Bytes(list.begin(), list.end()));

  // --exclude passes over names inside folders only: named.exe is examined when named.
  const ProgramRun run = RunCli({Arg("--json"), Arg("--exclude"), Arg("skipped*"), Arg("--exclude"),
                                 Arg("named.exe"), Arg("--files-from"), list_file, named});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<json> records = JsonLines(run.out);
  std::vector<std::string> order;
  // The summary has no path, so value() supplies an empty one and its entry becomes "summary "
  // with the space at its end.
  for (const json& record : records)
    order.push_back(record["type"].get<std::string>() + " " + record.value("path", std::string()));
  EXPECT_EQ(order, (std::vector<std::string>{
                       "bound " + ToUtf8(named), "bound " + ToUtf8(listed_file),
                       "bound " + ToUtf8(JoinPath(folder, Arg("inside.exe"))),
                       "error " + ToUtf8(missing), "bound " + ToUtf8(named), "summary "}));
  // named.exe counts twice, once as an argument and once from the list, since repeated paths are
  // not merged. With listed.bin, inside.exe and the missing file that makes 5; skipped.exe was
  // excluded and is not counted.
  EXPECT_EQ(records.back()["examined"], 5);
}

}  // namespace
}  // namespace veridune
