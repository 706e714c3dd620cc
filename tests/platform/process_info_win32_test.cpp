// Whether standard error is a terminal, asked of the console rather than the C library.
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/process_info.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

// Standard error pointed at path while StandardErrorIsTerminal is asked, then put back.
bool TerminalWhileStandardErrorIs(const std::wstring& path) {
  std::fflush(stderr);
  const int saved = _dup(_fileno(stderr));
  const int target = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  EXPECT_GE(target, 0) << "cannot open the stand-in for standard error";
  if (saved < 0 || target < 0) return true;
  _dup2(target, _fileno(stderr));
  const bool terminal = StandardErrorIsTerminal();
  _dup2(saved, _fileno(stderr));
  _close(saved);
  _close(target);
  return terminal;
}

TEST(ProcessInfoWin32Test, NeitherNulNorAFileIsATerminal) {
  // The C library's _isatty says yes to NUL, a character device: a progress line drawn there
  // cost a write for every character.
  EXPECT_FALSE(TerminalWhileStandardErrorIs(L"NUL"));
  testing::TempFolder folder;
  EXPECT_FALSE(TerminalWhileStandardErrorIs((folder.path() / L"err.txt").wstring()));
}

}  // namespace
}  // namespace veridune
