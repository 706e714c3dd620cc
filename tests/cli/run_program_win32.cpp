/*
 * Starts the command-line program as a child process with its output and error redirected to two
 * files in a temporary folder, waits for it to end, then reads both files back. Files rather than
 * pipes mean that a child writing a lot never blocks on a full pipe.
 */
#include <windows.h>

#include "platform/process_info.h"
#include "platform/win32/command_line_quote.h"
#include "search/native_path.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

// The TRUE makes the handle inheritable; without it the child could not use the handle as a
// standard stream.
HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The folder keeps its trailing separator, so C:\b\tests\t.exe gives
// C:\b\tests\..\cli\veridune-cli.exe.
NativeString CliPath() {
  const NativeString tests = ProgramPath();
  const NativeString build = tests.substr(0, tests.size() - FileNameOf(tests).size());
  return JoinPath(JoinPath(build + L"..", L"cli"), L"veridune-cli.exe");
}

ProgramRun RunCli(const std::vector<NativeString>& arguments) {
  TempFolder capture;
  const NativeString out_path = capture.Path("out");
  const NativeString err_path = capture.Path("err");
  const NativeString program = CliPath();
  std::wstring command_line = QuoteArgument(program);
  for (const NativeString& argument : arguments) command_line += L" " + QuoteArgument(argument);

  const HANDLE out = InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  // A child that reads its input meets end of file at once instead of waiting on the console.
  const HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  ProgramRun run;
  // CreateProcessW may write into the command line, hence the mutable buffer. If the start fails,
  // exit_code stays -1.
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process)) {
    // A guard against a hang only: a listed file of 3 GiB is read twice (its scan, then its
    // hashes), which takes more than a minute under Wine on a busy machine.
    if (WaitForSingleObject(process.hProcess, 180000) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      // Codes with the high bit set turn negative: 0xC0000005 becomes -1073741819.
      run.exit_code = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 99);
      // Termination is asynchronous; the wait ensures that the child has ended before its files
      // are read.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  CloseHandle(in);
  const std::vector<std::uint8_t> out_bytes = ReadWholeFile(out_path);
  const std::vector<std::uint8_t> err_bytes = ReadWholeFile(err_path);
  run.out.assign(out_bytes.begin(), out_bytes.end());
  run.err.assign(err_bytes.begin(), err_bytes.end());
  return run;
}

ProgramRun RunCliWithTerminal(const std::vector<NativeString>&) { return {}; }

}  // namespace veridune::testing
