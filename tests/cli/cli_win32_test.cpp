// veridune-cli.exe on what only Windows has: files locked by another program, wide names.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using nlohmann::json;

// These tests run the real program on real files below temporary folders and judge it by its exit
// code, its JSON records and the files it writes. Joining two images gives a 600-byte file with a
// second header at 300, which is reported as "bound".
const testing::Bytes kJoined = testing::Concat(testing::Image(300), testing::Image(300));

TEST(CliWin32Test, FileLockedByAnotherProgramIsAnErrorAndTheOthersAreScanned) {
  testing::TempFolder root;
  const NativeString locked = root.Write("a-locked.exe", kJoined);
  const NativeString open = root.Write("b-open.exe", kJoined);
  // Share mode 0 refuses every other open while this handle lives, so it must stay open until the
  // run has ended.
  const HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const testing::ProgramRun run = testing::RunCli({L"--json", root.native()});
  CloseHandle(holder);
  // The next test, where no file fails, also expects 1: the locked file does not change the code
  // here.
  EXPECT_EQ(run.exit_code, 1);
  std::map<std::string, std::string> type_of_path;
  for (const json& record : testing::JsonLines(run.out)) {
    if (record.contains("path")) type_of_path[record["path"]] = record["type"];
  }
  EXPECT_EQ(type_of_path, (std::map<std::string, std::string>{{ToUtf8(locked), "error"},
                                                              {ToUtf8(open), "bound"}}));
}

TEST(CliWin32Test, ChineseNamesAreReportedAndSplitUnderTheirOwnNames) {
  testing::TempFolder root;
  testing::TempFolder out;
  const NativeString file = root.Write("下载/安装程序.exe", kJoined);
  const testing::ProgramRun run = testing::RunCli({L"--json", L"--split", out.native(), file});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const json record = testing::JsonLines(run.out).at(0);
  EXPECT_EQ(record["path"], ToUtf8(file));
  EXPECT_FALSE(record.contains("path_base64"));
  // Piece 1 is the second image, written to a folder named after the file without its extension.
  EXPECT_EQ(record["pieces"][1], ToUtf8(out.Path("安装程序/安装程序_#2.exe")));
  EXPECT_EQ(testing::ReadWholeFile(out.Path("安装程序/安装程序_#2.exe")), testing::Image(300));
}

}  // namespace
}  // namespace veridune
