// The window's folder test on Windows: a folder by its attributes, whatever they are, and one
// that can be entered; no file, no pattern; the current folder as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

std::wstring CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

struct FolderCase {
  const char* what;
  std::wstring path;
  bool is_folder;
};

TEST(IsFolderWin32Test, FoldersOfEveryAttributeAreFoldersAndNothingElseIs) {
  testing::TempFolder root;
  const auto folder = [&](const char* name, DWORD attributes) {
    const std::wstring path = root.MakeFolder(name);
    EXPECT_TRUE(SetFileAttributesW(path.c_str(), attributes)) << GetLastError();
    return path;
  };
  const std::wstring plain = folder("Plain", FILE_ATTRIBUTE_NORMAL);
  const FolderCase cases[] = {
      {"a folder", plain, true},
      {"with a final backslash", plain + L"\\", true},
      {"with a final slash", plain + L"/", true},
      {"hidden", folder("Hidden", FILE_ATTRIBUTE_HIDDEN), true},
      {"system", folder("System", FILE_ATTRIBUTE_SYSTEM), true},
      {"hidden and system", folder("Both", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), true},
      {"read-only", folder("ReadOnly", FILE_ATTRIBUTE_READONLY), true},
      {"named in Chinese", root.MakeFolder("下载"), true},
      {"the current folder", L".", true},
      {"a file", root.Write("file.exe", {'M', 'Z'}), false},
      {"a file with a final backslash", root.Path("file.exe") + L"\\", false},
      {"a missing path", root.Path("Missing"), false},
      {"below a file", root.Path("file.exe") + L"\\Plain", false},
      {"empty", L"", false},
      {"a pattern with *", root.Path("Pla*"), false},
      {"a pattern with ?", root.Path("Plai?"), false},
      {"a pattern that is the whole name", root.Path("*"), false},
  };
  const std::wstring start = root.MakeFolder("Start");
  ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
  const std::wstring current = CurrentFolder();
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RealFileSystem().IsFolder(c.path), c.is_folder) << ToUtf8(c.path);
    EXPECT_EQ(CurrentFolder(), current);
  }
  // Out of the folder before it is removed, and the attributes that would keep it there.
  SetCurrentDirectoryW(root.path().parent_path().c_str());
  for (const char* name : {"Hidden", "System", "Both", "ReadOnly"}) {
    SetFileAttributesW(root.Path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

}  // namespace
}  // namespace veridune
