/*
 * Starts the program in a child process, waits for it and gathers its exit code and both output
 * streams. Run sets up the capture files or a pseudo-terminal, forks and hands the child to Wait;
 * the two public functions differ in the flag they pass to Run. Standard output is read from its
 * file once the child has ended, while terminal output is drained during the wait.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process_info.h"
#include "search/native_path.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

// Only a guard against a program that hangs: a 3 GiB scan under the sanitizers on a busy
// machine takes most of a minute.
constexpr auto kTimeLimit = std::chrono::seconds(300);

// The result points into program and arguments, so both must outlive it and stay unchanged until
// execv, which finds the end of the list by the null entry.
std::vector<char*> Argv(const NativeString& program, std::vector<NativeString>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (NativeString& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for the child, stopping it when it takes too long; reads terminal output meanwhile.
int Wait(pid_t child, int terminal, std::string* terminal_output) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (true) {
    // Drained on each turn of the loop, since a child that fills the terminal's buffer would block
    // in its write and not end.
    if (terminal >= 0) {
      pollfd ready = {terminal, POLLIN, 0};
      while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        terminal_output->append(buffer, static_cast<std::size_t>(n));
      }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      // A child ended by a signal gives 128 plus the signal's number, as in a shell: SIGSEGV, 11,
      // gives 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProgramRun Run(std::vector<NativeString> arguments, bool with_terminal) {
  TempFolder capture;
  const NativeString out_path = capture.Path("out");
  const NativeString err_path = capture.Path("err");
  const NativeString program = CliPath();
  const std::vector<char*> argv = Argv(program, arguments);
  int controller = -1;
  int terminal = -1;
  if (with_terminal && ::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) return {};
  const pid_t child = ::fork();
  // The child must not return into the test code: if execv fails it leaves through _exit with 127,
  // without flushing stdio buffers copied from the parent.
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        with_terminal ? terminal : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // The child has its own copy; with this one closed, the controller sees a hang-up once the
  // child's side is gone.
  if (terminal >= 0) ::close(terminal);
  ProgramRun run;
  run.exit_code = Wait(child, controller, &run.err);
  if (controller >= 0) ::close(controller);
  const std::vector<std::uint8_t> out = ReadWholeFile(out_path);
  run.out.assign(out.begin(), out.end());
  if (!with_terminal) {
    const std::vector<std::uint8_t> err = ReadWholeFile(err_path);
    run.err.assign(err.begin(), err.end());
  }
  return run;
}

}  // namespace

NativeString CliPath() {
  const NativeString tests = ProgramPath();
  // Cutting off the file name keeps the trailing separator; from build/tests the path then goes
  // through .. to build/cli.
  const NativeString build = tests.substr(0, tests.size() - FileNameOf(tests).size());
  return JoinPath(JoinPath(JoinPath(build, ".."), "cli"), "veridune-cli");
}

ProgramRun RunCli(const std::vector<NativeString>& arguments) { return Run(arguments, false); }

ProgramRun RunCliWithTerminal(const std::vector<NativeString>& arguments) {
  return Run(arguments, true);
}

}  // namespace veridune::testing
