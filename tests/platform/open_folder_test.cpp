// Folders held open and the steps taken from them: every open, listing and read by a name
// inside a folder already open, checked against what the path-based calls give where both
// reach, and beyond the depth any path reaches.
#include "platform/open_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "search/native_path.h"
#include "tests/support/folder_chain.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

NativeString N(const std::string& utf8) { return FromUtf8(utf8); }

std::shared_ptr<OpenFolder> OpenPath(const NativeString& path) {
  std::shared_ptr<OpenFolder> folder;
  const SystemError error = OpenFolderByPath(path, &folder);
  EXPECT_TRUE(error.ok()) << ToUtf8(path) << ": " << error.message;
  return folder;
}

FolderId IdOf(const NativeString& path) {
  FolderId id;
  EXPECT_TRUE(RealFileSystem().IdentifyFolder(path, &id).ok()) << ToUtf8(path);
  return id;
}

// The identity of an open folder, which is what its path's is; the index it has at hand is
// the identity's own, and so is what it knows of its identity without asking.
FolderId IdOf(const OpenFolder& folder) {
  FolderId id;
  const SystemError error = folder.Identify(&id);
  EXPECT_TRUE(error.ok()) << error.message;
  const std::optional<FolderId> known = folder.KnownIdentity();
  if (known) {
    EXPECT_EQ(known->volume, id.volume);
    EXPECT_EQ(known->index, id.index);
  }
  return id;
}

void ExpectSameFolder(const OpenFolder& folder, const FolderId& b) {
  const FolderId a = IdOf(folder);
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.index, b.index);
}

// The names of a listing with whether it says each is a plain file; "." and ".." only when
// asked for.
std::map<std::string, bool> Entries(OpenFolder& folder, const NativeString& pattern,
                                    ListingKind kind, bool with_dots = false) {
  std::map<std::string, bool> entries;
  std::unique_ptr<FolderListing> listing;
  const SystemError error = folder.List(pattern, kind, &listing);
  EXPECT_TRUE(error.ok()) << error.message;
  if (error.failed()) return entries;
  NativeString name;
  while (listing->Next(&name)) {
    if (with_dots || (name != N(".") && name != N("..")))
      entries[ToUtf8(name)] = listing->LastIsPlainFile();
  }
  EXPECT_TRUE(listing->error().ok()) << listing->error().message;
  return entries;
}

std::set<std::string> Names(const std::map<std::string, bool>& entries) {
  std::set<std::string> names;
  for (const auto& [name, kind] : entries) names.insert(name);
  return names;
}

std::set<std::string> PathListing(const NativeString& folder, const NativeString& pattern,
                                  ListingKind kind) {
  std::set<std::string> names;
  std::unique_ptr<FolderListing> listing;
  EXPECT_TRUE(RealFileSystem().ListFolder(folder, pattern, kind, &listing).ok());
  if (!listing) return names;
  NativeString name;
  while (listing->Next(&name)) names.insert(ToUtf8(name));
  return names;
}

std::string Contents(const OpenFolder& folder, const NativeString& name) {
  std::unique_ptr<ReadableFile> file;
  std::uint64_t length = 0;
  const SystemError error = OpenPlainFileIn(folder, name, false, &file, &length);
  EXPECT_TRUE(error.ok()) << ToUtf8(name) << ": " << error.message;
  if (error.failed()) return "(not opened)";
  std::string bytes(length + 1, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(
      file->ReadAt(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), &got).ok());
  EXPECT_EQ(got, length);
  bytes.resize(got);
  return bytes;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(OpenFolderTest, EveryStepFromAnOpenFolderReachesWhatItsPathReaches) {
  struct Case {
    std::vector<std::string> folders;  // below the root, each opened by its name alone
    std::string file;
    std::string contents;
  };
  const std::vector<Case> cases = {
      {{}, "a.exe", "at the top"},
      {{"with space"}, "inner file.exe", "names with spaces"},
      {{"下载", "深处 文件夹"}, "文件.exe", "Chinese names"},
      {{std::string(200, 'n')}, std::string(200, 'f') + ".exe", "names of 200 characters"},
      {{"Sub.exe"}, "plain", "a folder named like a file, a file without a dot"},
  };
  TempFolder root;
  for (const Case& c : cases) {
    std::string relative;
    for (const std::string& folder : c.folders) relative += folder + "/";
    root.Write(relative + c.file, Bytes(c.contents));
  }
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  ExpectSameFolder(*top, IdOf(root.native()));

  const std::map<std::string, bool> everything =
      Entries(*top, N("*.*"), ListingKind::kEverything, true);
  EXPECT_EQ(Names(everything), PathListing(root.native(), N("*.*"), ListingKind::kEverything));
  EXPECT_TRUE(everything.at("a.exe"));
  EXPECT_FALSE(everything.at("with space"));
  EXPECT_FALSE(everything.at("Sub.exe"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    std::shared_ptr<OpenFolder> folder = top;
    NativeString path = root.native();
    for (const std::string& name : c.folders) {
      std::shared_ptr<OpenFolder> below;
      ASSERT_TRUE(folder->OpenSubfolder(N(name), &below).ok()) << name;
      path = JoinPath(path, N(name));
      ExpectSameFolder(*below, IdOf(path));
      EXPECT_NE(below->index(), folder->index());
      folder = below;
    }
    EXPECT_EQ(Entries(*folder, N("*.*"), ListingKind::kFilesOnly),
              (std::map<std::string, bool>{{c.file, true}}));
    EXPECT_EQ(Contents(*folder, N(c.file)), c.contents);
  }
}

TEST(OpenFolderTest, PatternsTakeTheNamesThePathListingTakes) {
  TempFolder root;
  for (const char* name :
       {"a.exe", "B.EXE", "c.exe1", "[x].exe", "x.exe", ".dot.exe", "noext", "ab.txt"}) {
    root.Write(name, Bytes(name));
  }
  root.MakeFolder("Sub.exe");
  const std::shared_ptr<OpenFolder> folder = OpenPath(root.native());
  ASSERT_TRUE(folder);
  for (const char* pattern : {"*.*", "*", "*.exe", "*.EXE", "a*", "?.exe", "[x].exe", "*.dll"}) {
    for (const ListingKind kind : {ListingKind::kFilesOnly, ListingKind::kEverything}) {
      SCOPED_TRACE(::testing::Message()
                   << pattern << (kind == ListingKind::kFilesOnly ? " files" : " all"));
      EXPECT_EQ(Names(Entries(*folder, N(pattern), kind, true)),
                PathListing(root.native(), N(pattern), kind));
    }
  }
  // Every listing starts again from the first entry.
  EXPECT_EQ(Entries(*folder, N("*.exe"), ListingKind::kFilesOnly).count("a.exe"), 1u);
  EXPECT_EQ(Entries(*folder, N("*.exe"), ListingKind::kFilesOnly).count("a.exe"), 1u);
}

// What stood in the listing may have changed before the step to it: the step finds what is
// there now, and says which of "gone" and "no folder" it is.
TEST(OpenFolderTest, EntryIsTakenAsWhatItIsWhenTheStepIsTaken) {
  TempFolder root;
  root.MakeFolder("gone");
  root.MakeFolder("now a file");
  root.Write("now a folder", Bytes("x"));
  root.Write("file", Bytes("x"));
  root.Write("held/inside.exe", Bytes("held"));
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  std::shared_ptr<OpenFolder> held;
  ASSERT_TRUE(top->OpenSubfolder(N("held"), &held).ok());
  EXPECT_EQ(Entries(*top, N("*.*"), ListingKind::kEverything).size(), 5u);

  fs::remove(root.path() / "gone");
  fs::remove(root.path() / "now a file");
  root.Write("now a file", Bytes("new file"));
  fs::remove(root.path() / "now a folder");
  root.MakeFolder("now a folder");
  fs::rename(root.path() / "held", root.path() / "moved");

  struct Case {
    const char* name;
    ErrorKind as_folder;
  };
  for (const Case& c : {Case{"gone", ErrorKind::kNotFound},
                        {"missing", ErrorKind::kNotFound},
                        {"now a file", ErrorKind::kNotFolder},
                        {"file", ErrorKind::kNotFolder},
                        {"now a folder", ErrorKind::kNone}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<OpenFolder> folder;
    EXPECT_EQ(top->OpenSubfolder(N(c.name), &folder).kind, c.as_folder);
    // As a file it fails as an open by its path fails, whatever the listing said of it.
    std::unique_ptr<ReadableFile> file, by_path;
    std::uint64_t length;
    for (const bool listing_says_plain_file : {false, true}) {
      EXPECT_EQ(OpenPlainFileIn(*top, N(c.name), listing_says_plain_file, &file, &length).kind,
                OpenPlainFile(RealFileSystem(), root.Path(c.name), false, &by_path, &length).kind);
    }
  }
  EXPECT_EQ(Contents(*top, N("now a file")), "new file");
  // A folder held open is the folder, wherever it went. (Its whole identity is not asked here:
  // Wine finds the volume by the path the folder was opened by.)
  EXPECT_EQ(Contents(*held, N("inside.exe")), "held");
  EXPECT_EQ(held->index(), OpenPath(root.Path("moved"))->index());
}

// A link is followed; one that leads nowhere is an entry that is no folder, not one gone.
TEST(OpenFolderTest, FolderReplacedByALinkIsTheFolderTheLinkLeadsTo) {
  TempFolder root;
  root.MakeFolder("linked");
  root.MakeFolder("dangling");
  root.Write("target/t.exe", Bytes("target"));
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  fs::remove(root.path() / "linked");
  fs::remove(root.path() / "dangling");
  std::error_code no_link;
  fs::create_directory_symlink(root.path() / "target", root.path() / "linked", no_link);
  if (no_link) GTEST_SKIP() << "this system makes no folder links here: " << no_link.message();
  fs::create_directory_symlink(root.path() / "nowhere", root.path() / "dangling");
  std::shared_ptr<OpenFolder> through_link;
  ASSERT_TRUE(top->OpenSubfolder(N("linked"), &through_link).ok());
  ExpectSameFolder(*through_link, IdOf(root.Path("target")));
  EXPECT_EQ(Contents(*through_link, N("t.exe")), "target");
  EXPECT_EQ(top->OpenSubfolder(N("dangling"), &through_link).kind, ErrorKind::kNotFolder);
}

// A name with a separator would be a path again, "." and ".." a step up or nowhere, and a NUL
// would end the name early at the system: each would reach something other than the entry.
TEST(OpenFolderTest, OnlyBareNamesAreTaken) {
  TempFolder root;
  root.Write("a/b.exe", Bytes("b"));
  root.MakeFolder("a/c");
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  const NativeChar nul[] = {'a', 0, 'x'};
  std::vector<NativeString> names = {N(""),        N("."),   N(".."),
                                     N("a/b.exe"), N("a/c"), NativeString(nul, 3)};
#ifdef _WIN32
  names.push_back(N("a\\b.exe"));
  names.push_back(N("a\\c"));
#endif
  for (const NativeString& name : names) {
    SCOPED_TRACE(ToUtf8(name));
    std::shared_ptr<OpenFolder> folder;
    std::unique_ptr<ReadableFile> file;
    EXPECT_EQ(top->OpenSubfolder(name, &folder).kind, ErrorKind::kNotFound);
    EXPECT_EQ(top->OpenFile(name, false, &file).kind, ErrorKind::kNotFound);
    EXPECT_EQ(top->OpenFile(name, true, &file).kind, ErrorKind::kNotFound);
  }
  std::shared_ptr<OpenFolder> a;
  ASSERT_TRUE(top->OpenSubfolder(N("a"), &a).ok());
  EXPECT_EQ(Contents(*a, N("b.exe")), "b");
}

TEST(OpenFolderTest, PathThatNamesNoFolderIsNotOpened) {
  TempFolder root;
  const NativeString file = root.Write("f.exe", Bytes("f"));
  for (const NativeString& path : {file, root.Path("missing"), root.Path("missing/below")}) {
    std::shared_ptr<OpenFolder> folder;
    EXPECT_EQ(OpenFolderByPath(path, &folder).kind, ErrorKind::kNotFound) << ToUtf8(path);
  }
}

#ifdef _WIN32
TEST(OpenFolderTest, HiddenAndSystemEntriesAreListedAndOpenedLikeAnyOther) {
  TempFolder root;
  ASSERT_TRUE(
      SetFileAttributesW(root.Write("hidden.exe", Bytes("h")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW(root.Write("system.exe", Bytes("s")).c_str(),
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  root.Write("卷/深处.exe", Bytes("deep"));
  ASSERT_TRUE(
      SetFileAttributesW(root.Path("卷").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  EXPECT_EQ(
      Entries(*top, L"*.*", ListingKind::kEverything),
      (std::map<std::string, bool>{{"hidden.exe", true}, {"system.exe", true}, {"卷", false}}));
  EXPECT_EQ(Names(Entries(*top, L"*.*", ListingKind::kFilesOnly)),
            (std::set<std::string>{"hidden.exe", "system.exe"}));
  EXPECT_EQ(Contents(*top, L"system.exe"), "s");
  std::shared_ptr<OpenFolder> hidden;
  ASSERT_TRUE(top->OpenSubfolder(N("卷"), &hidden).ok());
  EXPECT_EQ(Contents(*hidden, N("深处.exe")), "deep");
  SetFileAttributesW(root.Path("system.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// A FIFO is never waited on: opened without a writer it would block for ever.
TEST(OpenFolderTest, FifoIsRefusedAtOnceAndLinksAreListedAsLinks) {
  TempFolder root;
  root.Write("a.exe", Bytes("a"));
  root.MakeFolder("Sub");
  ASSERT_EQ(::mkfifo(root.Path("fifo").c_str(), 0600), 0);
  fs::create_symlink(root.path() / "a.exe", root.path() / "to file");
  fs::create_directory_symlink(root.path() / "Sub", root.path() / "to folder");
  const std::shared_ptr<OpenFolder> top = OpenPath(root.native());
  ASSERT_TRUE(top);
  // Only a.exe is known for a plain file: a link may lead anywhere.
  EXPECT_EQ(Entries(*top, "*.*", ListingKind::kEverything),
            (std::map<std::string, bool>{{"a.exe", true},
                                         {"Sub", false},
                                         {"fifo", false},
                                         {"to file", false},
                                         {"to folder", false}}));
  // A link to a folder is a folder, as the path listing takes it.
  EXPECT_EQ(Names(Entries(*top, "*.*", ListingKind::kFilesOnly)),
            (std::set<std::string>{"a.exe", "fifo", "to file"}));
  std::unique_ptr<ReadableFile> file;
  for (const bool listing_says_plain_file : {false, true}) {
    EXPECT_EQ(top->OpenFile("fifo", listing_says_plain_file, &file).kind, ErrorKind::kNotRegular);
  }
  std::shared_ptr<OpenFolder> folder;
  EXPECT_EQ(top->OpenSubfolder("fifo", &folder).kind, ErrorKind::kNotFolder);
  EXPECT_EQ(Contents(*top, "to file"), "a");
  ASSERT_TRUE(top->OpenSubfolder("to folder", &folder).ok());
  ExpectSameFolder(*folder, IdOf(root.Path("Sub")));
}
#endif

// Deeper than any path reaches, on Linux and Windows alike (testing::DeepChain).
TEST(OpenFolderTest, ChainDeeperThanAnyPathIsWalkedByStepsAlone) {
  constexpr int kLevels = testing::DeepChain::kLevels;
  const NativeString name = testing::DeepChain::name();
  TempFolder root;
  const testing::DeepChain chain(root.native());
  ASSERT_TRUE(chain.made()) << chain.error();

  std::shared_ptr<OpenFolder> folder = OpenPath(root.native());
  ASSERT_TRUE(folder);
  NativeString path = root.native();
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (int level = 1; level <= kLevels; ++level) {
    ASSERT_EQ(Entries(*folder, N("*.*"), ListingKind::kEverything),
              (std::map<std::string, bool>{{ToUtf8(name), false}}))
        << "level " << level;
    std::shared_ptr<OpenFolder> below;
    const SystemError opened = folder->OpenSubfolder(name, &below);
    ASSERT_TRUE(opened.ok()) << "level " << level << ": " << opened.message;
    const FolderId id = IdOf(*below);
    EXPECT_TRUE(seen.insert({id.volume, id.index}).second) << level;
    folder = below;
    path = JoinPath(path, name);
  }
  EXPECT_EQ(Entries(*folder, N("*.*"), ListingKind::kFilesOnly),
            (std::map<std::string, bool>{{"bottom.exe", true}}));
  EXPECT_EQ(Contents(*folder, N("bottom.exe")), "MZ bottom");
  // Where no path reaches: the listing by path fails, or finds nothing there.
  ASSERT_GT(path.size(), 32767u);
  std::unique_ptr<FolderListing> listing;
  NativeString found;
  EXPECT_FALSE(
      RealFileSystem().ListFolder(path, N("*.*"), ListingKind::kFilesOnly, &listing).ok() &&
      listing->Next(&found))
      << ToUtf8(found);
}

}  // namespace
}  // namespace veridune
