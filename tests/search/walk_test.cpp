/*
 * Checks Search::Walk by the order of the files it examines, the steps it asks about, and what it
 * reports as failed or as a cycle. The folders are real temporary ones, real ones with one
 * refused, or ones made up in memory whose listing order the test dictates. Hooks and folders are
 * set up first, then the walk runs, and only then is the recorder read. The order of real listings
 * is the system's own, so tests over them use a reference walk or sorted names. The last tests
 * cover which file names the search limit lets through.
 */
#include "search/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/native_path.h"
#include "tests/search/walk_recorder.h"
#include "tests/support/file_system_double.h"
#include "tests/support/reference_walk.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WalkRecorder;

const NativeString kAllNames = VERIDUNE_NATIVE("*.*");

// Gives the reference walk's files as UTF-8 paths relative to root with "/" between parts, the
// form WalkRecorder stores, so the two lists can be compared whole, order included.
std::vector<std::string> ReferenceOrder(const TempFolder& root) {
  std::vector<std::string> order;
  for (const fs::path& file : testing::ReferenceWalkOrder(root.path())) {
    order.push_back(ToUtf8(fs::relative(file, root.path()).generic_string<NativeChar>()));
  }
  return order;
}

// Works on a copy, so the recorder's list keeps the order of the walk. Strings compare by bytes,
// which puts capitals first: expected lists must have "Sub/c.exe" before "a.exe".
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class WalkTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative) { root_.Write(relative, {'x'}); }
  WalkState Walk(const NativeString& folder) { return search_.Walk(folder, kAllNames); }
  WalkState Walk() { return Walk(root_.native()); }

  // Declaration order matters: recorder_ is built from root_, search_ is given recorder_, and
  // members are constructed top to bottom. Each test gets a fresh fixture, but several walks
  // within one test add to the same lists and count.
  TempFolder root_;
  WalkRecorder recorder_{root_.native()};
  Search search_{RealFileSystem(), {.search_limit = SearchLimit::kAll}, recorder_};
};

TEST_F(WalkTest, ExaminesAFoldersFilesBeforeEachFolderBelowItInListingOrder) {
  for (const char* name :
       {"a.exe", "b.exe", "c.exe", "Sub1/d.exe", "Sub1/e.exe", "Sub1/Deep/f.exe", "Sub1/Deep/g.exe",
        "Sub2/h.exe", "Sub3/i.exe", "Sub3/Deeper/Deepest/j.exe"}) {
    Write(name);
  }
  root_.MakeFolder("Empty");
  EXPECT_EQ(Walk(), WalkState::kContinue);
  EXPECT_EQ(recorder_.examined, ReferenceOrder(root_));
  EXPECT_EQ(search_.files_examined(), 10);
  // Each file was examined with the count that includes it.
  for (std::size_t i = 0; i < recorder_.counts.size(); ++i) EXPECT_EQ(recorder_.counts[i], i + 1);
  EXPECT_TRUE(recorder_.failures.empty());
}

TEST_F(WalkTest, FolderGivenWithItsSeparatorIsWalkedTheSame) {
  Write("a.exe");
  Write("Sub/b.exe");
  Walk(WithSeparator(root_.native()));
  EXPECT_EQ(recorder_.examined, ReferenceOrder(root_));
}

TEST_F(WalkTest, PathWithNoEntriesAtAllHasNoEntryStep) {
  // This walk starts at a file, which gives no entries and is no failure; the missing folder of
  // the next walk is one.
  Walk(root_.Write("a.exe", {'x'}));
  Walk(root_.Path("missing"));
  // The start is reported as it was given, without a separator; folders reached through a listing
  // are reported with one, such as "Locked/" further down.
  EXPECT_EQ(recorder_.failures, (std::vector<std::string>{"missing"}));
  EXPECT_EQ(recorder_.entries, 0);
  EXPECT_EQ(search_.files_examined(), 0);
}

TEST_F(WalkTest, FilesOfEveryWalkOfOneSearchAndItsNamedFilesAreCountedTogether) {
  Write("A/a.exe");
  Write("B/b.exe");
  Walk(root_.Path("A"));
  // a.exe is counted as 1, the named file as 2 and b.exe as 3. The recorder hears only of walked
  // files, hence 1 and 3 in its counts.
  EXPECT_EQ(search_.CountNamedFile(), 2);
  Walk(root_.Path("B"));
  EXPECT_EQ(recorder_.counts, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(search_.files_examined(), 3);
}

TEST_F(WalkTest, QueuedFilesAreSearchedAsFoldersAndYieldNothing) {
  // Every file also appears in the listing of subfolders; searching it finds nothing and is
  // no failure.
  Write("a.exe");
  Write("b.dll");
  Write("Sub/c.exe");
  Walk();
  EXPECT_EQ(Sorted(recorder_.examined), (std::vector<std::string>{"Sub/c.exe", "a.exe", "b.dll"}));
  EXPECT_TRUE(recorder_.failures.empty());
}

TEST_F(WalkTest, StopAnsweredAfterAnEntryInAFirstListingEndsEveryLevel) {
  for (const char* name :
       {"top.exe", "A/a1.exe", "A/a2.exe", "A/a3.exe", "A/Below/x.exe", "B/b.exe", "C/c.exe"}) {
    Write(name);
  }
  // Stop is answered at the step after the first file of A (the window's Stop pressed while
  // that file is scanned).
  recorder_.on_entry = [&](int) {
    // back() needs an element, so the empty list is ruled out first. Only the last file examined
    // is looked at, so folders walked before A do not trigger the stop.
    if (!recorder_.examined.empty() && recorder_.examined.back().rfind("A/", 0) == 0) {
      recorder_.stop = true;
    }
  };
  EXPECT_EQ(Walk(), WalkState::kStop);

  // A may come anywhere among the folders, so the expected list is cut from the reference order,
  // up to and including A's first file. If A is listed first, that leaves top.exe and one file of
  // A.
  std::vector<std::string> expected = ReferenceOrder(root_);
  const auto first_of_a = std::find_if(expected.begin(), expected.end(),
                                       [](const std::string& p) { return p.rfind("A/", 0) == 0; });
  expected.erase(first_of_a + 1, expected.end());
  EXPECT_EQ(recorder_.examined, expected);
  // The stop came with the next name; nothing further was asked after it.
  EXPECT_EQ(recorder_.stopped_at_entry, recorder_.entries);
  EXPECT_EQ(recorder_.calls_after_stop, 0);
}

TEST_F(WalkTest, StopAnsweredAtTheFetchThatEndsTheFileListingSkipsTheFoldersBelow) {
  Write("1.exe");
  Write("2.exe");
  Write("Sub/3.exe");
  // Two files: the second fetch of the first listing is the one that finds it exhausted.
  recorder_.on_entry = [&](int call) {
    if (call == 2) recorder_.stop = true;
  };
  Walk();
  // Both files were examined before their listing ended, but Sub/3.exe was not. With entries still
  // at 2, no step was taken in the listing that names Sub.
  EXPECT_EQ(Sorted(recorder_.examined), (std::vector<std::string>{"1.exe", "2.exe"}));
  EXPECT_EQ(recorder_.stopped_at_entry, 2);
  EXPECT_EQ(recorder_.entries, 2);
}

TEST_F(WalkTest, FolderThatVanishedBeforeItsTurnIsReportedAndTheWalkGoesOn) {
  Write("A/a.exe");
  Write("B/b.exe");
  // Whichever folder comes first removes the other, already queued.
  char removed = 0;
  recorder_.on_examine = [&](const std::string& path) {
    // Only the first file examined triggers a removal. The root has no files of its own, so that
    // file lies in A or B and the first letter of its path tells which: after A/a.exe, B is
    // removed and "B/" is the failure expected.
    if (removed != 0) return;
    removed = path[0] == 'A' ? 'B' : 'A';
    fs::remove_all(root_.path() / std::string(1, removed));
  };
  Walk();
  EXPECT_EQ(recorder_.examined.size(), 1u);
  ASSERT_EQ(recorder_.failures.size(), 1u);
  EXPECT_EQ(recorder_.failures[0], std::string(1, removed) + "/");
  EXPECT_EQ(recorder_.failure_kinds[0], ErrorKind::kNotFound);
}

// Refuses to list one folder, as a folder without the right to read it does.
class UnlistableFolder : public testing::FileSystemWrapper {
 public:
  UnlistableFolder(FileSystem& real, NativeString refused)
      : FileSystemWrapper(real), refused_(std::move(refused)) {}
  SystemError ListFolder(const NativeString& folder, const NativeString& pattern, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    // Both sides get a separator, so the folder matches whether the caller passes it with or
    // without one. The refusal returns before listing is touched.
    if (WithSeparator(folder) == WithSeparator(refused_)) {
      return {ErrorKind::kAccessDenied, "Permission denied"};
    }
    return FileSystemWrapper::ListFolder(folder, pattern, kind, listing);
  }

 private:
  NativeString refused_;
};

TEST_F(WalkTest, FolderThatCannotBeListedIsSkippedAndItsSiblingsAreWalked) {
  for (const char* name : {"top.exe", "A/a.exe", "Locked/l.exe", "Locked/Below/m.exe", "Z/z.exe"}) {
    Write(name);
  }
  UnlistableFolder file_system(RealFileSystem(), root_.Path("Locked"));
  Search(file_system, {.search_limit = SearchLimit::kAll}, recorder_)
      .Walk(root_.native(), kAllNames);
  // Neither l.exe nor Below/m.exe shows up: a refused folder gives no names to go on with, so
  // everything under it is left out, with one failure for the whole.
  EXPECT_EQ(Sorted(recorder_.examined),
            (std::vector<std::string>{"A/a.exe", "Z/z.exe", "top.exe"}));
  EXPECT_EQ(recorder_.failures, (std::vector<std::string>{"Locked/"}));
  EXPECT_EQ(recorder_.failure_kinds[0], ErrorKind::kAccessDenied);
}

// Whatever call the handler answers kStop, the walk asks nothing more: a file, the step after
// an entry, a folder that failed, a link back up (the command-line companion stops from the
// first three when its report cannot be written).
TEST(WalkStopTest, StopAnsweredFromAnyCallEndsTheWalkThere) {
  // Each kind gets new folders and a new recorder. With 'c' last, a system without folder links
  // skips only after the other three kinds have been checked.
  for (const char kind : {'x', 'e', 'F', 'c'}) {
    TempFolder root;
    for (const char* name : {"a.exe", "Locked/l.exe", "Sub/b.exe", "Z/z.exe"}) {
      root.Write(name, {'x'});
    }
    std::error_code error;
    fs::create_directory_symlink(root.path(), root.path() / "Sub" / "back", error);
    if (error && kind == 'c') GTEST_SKIP() << "this system makes no folder links here";
    UnlistableFolder file_system(RealFileSystem(), root.Path("Locked"));
    WalkRecorder recorder(root.native());
    recorder.stop_at_first = kind;
    EXPECT_EQ(Search(file_system, {.search_limit = SearchLimit::kAll}, recorder)
                  .Walk(root.native(), kAllNames),
              WalkState::kStop)
        << kind;
    EXPECT_EQ(recorder.calls_after_stop, 0) << kind;
    // The root's one file comes first; the failure or the link, whenever the walk reaches it.
    if (kind == 'x' || kind == 'e') {
      // For 'x' the stop answers a.exe itself, for 'e' the step after it; neither walk gets as far
      // as the folders.
      EXPECT_EQ(recorder.examined.size(), 1u) << kind;
    }
    if (kind == 'F') {
      EXPECT_EQ(recorder.failures.size(), 1u);
    }
    if (kind == 'c') {
      EXPECT_EQ(recorder.cycles.size(), 1u);
    }
  }
}

TEST_F(WalkTest, OnlyTheFilesThatMatchThePatternAreExaminedButEveryFolderIsEntered) {
  Write("a.exe");
  Write("b.txt");
  Write("Sub.txt/c.exe");
  Write("Sub.txt/d.txt");
  // The pattern holds for files, not for folder names: Sub.txt does not match *.exe, yet its c.exe
  // is examined. The search limit is kAll, so b.txt and d.txt are dropped by the pattern alone.
  search_.Walk(root_.native(), VERIDUNE_NATIVE("*.exe"));
  EXPECT_EQ(Sorted(recorder_.examined), (std::vector<std::string>{"Sub.txt/c.exe", "a.exe"}));
}

// A folder link that leads back up would make the walk endless; a link elsewhere is followed.
TEST_F(WalkTest, LinkBackToAFolderBeingWalkedIsNotEntered) {
  Write("a.exe");
  Write("Sub/b.exe");
  Write("Real/r.exe");
  root_.MakeFolder("Other");
  std::error_code error;
  fs::create_directory_symlink(root_.path(), root_.path() / "Sub" / "back", error);
  if (error) GTEST_SKIP() << "this system makes no folder links here: " << error.message();
  // Sub/back leads to the root and Sub/self to Sub, both being walked when the link is met, so
  // both are cycles. Other/real leads to Real, which is not above it, so r.exe is examined twice,
  // once under each path.
  fs::create_directory_symlink(root_.path() / "Sub", root_.path() / "Sub" / "self");
  fs::create_directory_symlink(root_.path() / "Real", root_.path() / "Other" / "real");
  Walk();
  EXPECT_EQ(Sorted(recorder_.examined),
            (std::vector<std::string>{"Other/real/r.exe", "Real/r.exe", "Sub/b.exe", "a.exe"}));
  EXPECT_EQ(Sorted(recorder_.cycles), (std::vector<std::string>{"Sub/back/", "Sub/self/"}));
}

// Folders whose listings give exactly the names set here, in this order.
class ScriptedFolders : public testing::FileSystemWrapper {
 public:
  struct Folder {
    std::vector<NativeString> files;    // the listing of files
    std::vector<NativeString> entries;  // the listing of everything
  };
  std::map<NativeString, Folder> folders;  // by path with its separator
  std::vector<NativeString> identified;
  bool listings_tell_plain_files = false;         // as real listings do, from their attributes
  std::map<NativeString, std::uint64_t> volumes;  // by path with its separator; else volume 0

  ScriptedFolders() : FileSystemWrapper(testing::NoFileSystem()) {}

  // Ignores the pattern: only kind chooses between the two lists. An unknown folder leaves listing
  // untouched.
  SystemError ListFolder(const NativeString& folder, const NativeString&, ListingKind kind,
                         std::unique_ptr<FolderListing>* listing) override {
    const auto found = folders.find(WithSeparator(folder));
    if (found == folders.end()) return {ErrorKind::kNotFound, "not found"};
    const std::vector<NativeString>& files = found->second.files;
    auto names = std::make_unique<testing::NameListing>();
    for (const NativeString& name :
         kind == ListingKind::kFilesOnly ? files : found->second.entries) {
      // The flag is tested first, so the linear search through files is skipped when it is off, as
      // in the test with 32,800 names.
      names->Add(name, listings_tell_plain_files &&
                           std::find(files.begin(), files.end(), name) != files.end());
    }
    *listing = std::move(names);
    return {};
  }
  SystemError IdentifyFolder(const NativeString& folder, FolderId* id) override {
    // Noted before the lookup, so refused paths are in the list too. The path is looked up as it
    // comes: without its separator even a scripted folder is not found.
    identified.push_back(folder);
    const auto found = folders.find(folder);
    if (found == folders.end()) return {ErrorKind::kNotFound, "not a folder"};
    // The index is the folder's place in the sorted map: distinct for each folder, but shifted by
    // insertions before it, so folders must be complete before a walk starts.
    id->index = static_cast<std::uint64_t>(std::distance(folders.begin(), found));
    if (const auto volume = volumes.find(folder); volume != volumes.end())
      id->volume = volume->second;
    return {};
  }
  bool Exists(const NativeString& path) override {
    if (folders.count(WithSeparator(path)) != 0) return true;
    // Once the set is filled, files scripted later are not seen; while no folder has files, the
    // loop runs again at each question.
    if (file_paths_.empty()) {
      for (const auto& [folder, contents] : folders) {
        for (const NativeString& file : contents.files) file_paths_.insert(JoinPath(folder, file));
      }
    }
    return file_paths_.count(path) != 0;
  }
  bool IsFolder(const NativeString& path) override { return folders.count(WithSeparator(path)); }

 private:
  std::set<NativeString> file_paths_;  // gathered at the first question, after the set-up
};

NativeString N(const char* text) { return FromUtf8(text); }

// A walk of root: its files a.exe and b.exe, its second listing in the order given, Sub1
// holding c.exe and Sub2 holding d.exe.
struct TwoFolderWalk {
  // The constructor does the whole walk, so a test only reads the results. The members below are
  // initialised before this body runs, and prepare is called last before the walk, so it can use
  // the paths and override both folders and options.
  TwoFolderWalk(std::vector<NativeString> entries, bool listings_tell_plain_files,
                const std::function<void(TwoFolderWalk&, SearchOptions&)>& prepare = {}) {
    folders.listings_tell_plain_files = listings_tell_plain_files;
    folders.folders[root] = {{N("a.exe"), N("b.exe")}, std::move(entries)};
    folders.folders[sub1] = {{N("c.exe")}, {N("c.exe")}};
    folders.folders[sub2] = {{N("d.exe")}, {N("d.exe")}};
    SearchOptions options{.search_limit = SearchLimit::kAll};
    if (prepare) prepare(*this, options);
    Search(folders, options, recorder).Walk(N("root"), kAllNames);
  }
  // Has to stay above sub1 and sub2, which are built from it. All three carry the separator, as
  // the keys of folders and volumes do.
  const NativeString root = WithSeparator(N("root"));
  const NativeString sub1 = WithSeparator(JoinPath(root, N("Sub1")));
  const NativeString sub2 = WithSeparator(JoinPath(root, N("Sub2")));
  ScriptedFolders folders;
  WalkRecorder recorder{root};
};

const std::vector<std::string> kTwoFolderWalkOrder = {"a.exe", "b.exe", "Sub1/c.exe", "Sub2/d.exe"};

TEST(WalkOrderTest, QueuedFilesComeToNothingAndFoldersFollowInListingOrder) {
  TwoFolderWalk walk({N("a.exe"), N("b.exe"), N("Sub1"), N("Sub2")}, false);
  EXPECT_EQ(walk.recorder.examined, kTwoFolderWalkOrder);
  // One step per listing entry: 2 + 4 in root, 1 + 1 in each folder below.
  EXPECT_EQ(walk.recorder.entries, 10);
  // The queued files were searched as folders, in queue order.
  ASSERT_EQ(walk.folders.identified.size(), 7u);
  // The 7 are the root, its four entries and the one file of each folder below: 1 + 4 + 1 + 1. The
  // root comes first, so index 1 is a.exe, asked about with a separator as a folder would be.
  EXPECT_EQ(walk.folders.identified[1], WithSeparator(JoinPath(walk.root, N("a.exe"))));
  EXPECT_TRUE(walk.recorder.failures.empty());
}

TEST(WalkOrderTest, EntriesTheListingKnowsAsPlainFilesAreNotTriedAsFolders) {
  TwoFolderWalk walk({N("a.exe"), N("Sub1"), N("b.exe"), N("Sub2")}, true);
  // The same files in the same order, and the same steps, as when every entry is tried.
  EXPECT_EQ(walk.recorder.examined, kTwoFolderWalkOrder);
  EXPECT_EQ(walk.recorder.entries, 10);
  // Knowing plain files beforehand brings the 7 questions of the test above down to 3, but saves
  // no step.
  EXPECT_EQ(walk.folders.identified, (std::vector<NativeString>{walk.root, walk.sub1, walk.sub2}));
}

TEST(WalkOrderTest, OneFileSystemEntersNoFolderOnAnotherVolumeThanTheWalksStart) {
  for (const bool one_file_system : {false, true}) {
    TwoFolderWalk walk({N("Sub1"), N("Sub2")}, false,
                       [&](TwoFolderWalk& w, SearchOptions& options) {
                         // The root and Sub2 share volume 7, Sub1 is on 8. With the option on,
                         // Sub1 is passed over without being reported as a failure; with it off,
                         // volumes make no difference.
                         w.folders.volumes = {{w.root, 7}, {w.sub1, 8}, {w.sub2, 7}};
                         options.limits.one_file_system = one_file_system;
                       });
    const std::vector<std::string> expected =
        one_file_system ? std::vector<std::string>{"a.exe", "b.exe", "Sub2/d.exe"}
                        : kTwoFolderWalkOrder;
    EXPECT_EQ(walk.recorder.examined, expected);
    EXPECT_TRUE(walk.recorder.failures.empty());
  }
}

TEST(FolderListingTest, ReportsPlainFilesButNeverFoldersOrLinksAsPlainFiles) {
  TempFolder root;
  root.Write("file.exe", {'x'});
  root.MakeFolder("Folder");
  std::error_code error;
  fs::create_directory_symlink(root.path() / "Folder", root.path() / "folder-link", error);
  const bool links = !error;
  if (links) fs::create_symlink(root.path() / "file.exe", root.path() / "file-link", error);

  std::unique_ptr<FolderListing> listing;
  ASSERT_TRUE(RealFileSystem()
                  .ListFolder(root.native(), kAllNames, ListingKind::kEverything, &listing)
                  .ok());
  std::map<std::string, bool> plain;
  NativeString name;
  while (listing->Next(&name)) plain[ToUtf8(name)] = listing->LastIsPlainFile();
  EXPECT_TRUE(listing->error().ok());
  // at() throws for a name the listing left out, where [] would add it as false and let the checks
  // for false pass.
  EXPECT_TRUE(plain.at("file.exe"));
  EXPECT_FALSE(plain.at("Folder"));
  if (links) {
    EXPECT_FALSE(plain.at("folder-link"));
    EXPECT_FALSE(plain.at("file-link"));
  }
}

TEST(WalkOrderTest, FolderWithMoreEntriesThanA16BitCountStillHasItsFoldersWalked) {
  ScriptedFolders folders;
  const NativeString root = WithSeparator(N("root"));
  ScriptedFolders::Folder& top = folders.folders[root];
  // 32,800 is more than 32,767, the most a signed 16-bit count holds, and Last comes after all
  // these names. files is copied before Last is added, so only the listing of everything has it.
  // The names have no extension, so kExe leaves z.exe as the only file examined.
  for (int i = 0; i < 32800; ++i) top.entries.push_back(N("f") + FromUtf8(std::to_string(i)));
  top.files = top.entries;
  top.entries.push_back(N("Last"));
  folders.folders[WithSeparator(JoinPath(root, N("Last")))] = {{N("z.exe")}, {N("z.exe")}};
  WalkRecorder recorder(root);
  Search(folders, {.search_limit = SearchLimit::kExe}, recorder).Walk(N("root"), kAllNames);
  EXPECT_EQ(recorder.examined, (std::vector<std::string>{"Last/z.exe"}));
}

// The order of passing is free, as both sides are sorted before they are compared.
struct FilterCase {
  SearchLimit search_limit;
  bool multi_extension;
  std::vector<std::string> passing;
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, ExaminesTheFilesThatTheSearchLimitAdmits) {
  TempFolder root;
  for (const char* name :
       {"setup.EXE", "setup.dll", "readme.txt.exe", "archive.tar.gz", "Makefile"}) {
    root.Write(name, {'x'});
  }
  WalkRecorder recorder(root.native());
  Search search(
      RealFileSystem(),
      {.search_limit = GetParam().search_limit, .multi_extension = GetParam().multi_extension},
      recorder);
  search.Walk(root.native(), kAllNames);
  EXPECT_EQ(Sorted(recorder.examined), Sorted(GetParam().passing));
  // Files that the limit rejects are not counted: with kDll alone, one of the five is examined and
  // the count is 1.
  EXPECT_EQ(search.files_examined(), static_cast<std::int64_t>(GetParam().passing.size()));
}

// With multi_extension, a name with two dots passes under each limit: archive.tar.gz under kExe,
// readme.txt.exe under kDll. Case does not matter, as setup.EXE passes kExe, and Makefile, which
// has no dot, passes only kAll.
INSTANTIATE_TEST_SUITE_P(
    EveryLimit, FilterTest,
    ::testing::Values(
        FilterCase{SearchLimit::kExe, false, {"setup.EXE", "readme.txt.exe"}},
        FilterCase{SearchLimit::kDll, false, {"setup.dll"}},
        FilterCase{SearchLimit::kExeAndDll, false, {"setup.EXE", "setup.dll", "readme.txt.exe"}},
        FilterCase{SearchLimit::kAll,
                   false,
                   {"setup.EXE", "setup.dll", "readme.txt.exe", "archive.tar.gz", "Makefile"}},
        FilterCase{SearchLimit::kExe, true, {"setup.EXE", "readme.txt.exe", "archive.tar.gz"}},
        FilterCase{SearchLimit::kDll, true, {"setup.dll", "readme.txt.exe", "archive.tar.gz"}},
        FilterCase{SearchLimit::kExeAndDll,
                   true,
                   {"setup.EXE", "setup.dll", "readme.txt.exe", "archive.tar.gz"}},
        FilterCase{SearchLimit::kAll,
                   true,
                   {"setup.EXE", "setup.dll", "readme.txt.exe", "archive.tar.gz", "Makefile"}}));

TEST(PassesFilterTest, LooksAtTheFileNameOnly) {
  const SearchOptions multi{.search_limit = SearchLimit::kExe, .multi_extension = true};
  // The dots of v1.2.3 and the extension of x.exe belong to folders, so neither path passes. a.b.c
  // passes by its own two dots, though it does not end in .exe.
  EXPECT_FALSE(
      PassesFilter(multi, JoinPath(VERIDUNE_NATIVE("v1.2.3"), VERIDUNE_NATIVE("Makefile"))));
  EXPECT_FALSE(PassesFilter(multi, JoinPath(VERIDUNE_NATIVE("x.exe"), VERIDUNE_NATIVE("notes"))));
  EXPECT_TRUE(PassesFilter(multi, JoinPath(VERIDUNE_NATIVE("x"), VERIDUNE_NATIVE("a.b.c"))));
  const SearchOptions unticked{.search_limit = SearchLimit::kExe};
  // Without multi_extension the ending alone decides: a name that is nothing but .exe passes,
  // while exe without a dot and a.exe followed by a space do not.
  EXPECT_FALSE(PassesFilter(unticked, VERIDUNE_NATIVE("a.b.c")));
  EXPECT_TRUE(PassesFilter(unticked, VERIDUNE_NATIVE(".exe")));
  EXPECT_FALSE(PassesFilter(unticked, VERIDUNE_NATIVE("exe")));
  EXPECT_FALSE(PassesFilter(unticked, VERIDUNE_NATIVE("a.exe ")));
}

}  // namespace
}  // namespace veridune
