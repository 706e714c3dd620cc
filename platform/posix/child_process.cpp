#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_error.h"

extern char** environ;

namespace veridune {
namespace {

constexpr std::size_t kMostErrorText = 1024;

int MillisecondsTo(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

SystemError TimedOut() { return {ErrorKind::kOther, kChildTookTooLong}; }

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {}
  ~PosixChild() override {
    if (pid_ > 0) {
      Kill();
      (void)Wait();
    }
    CloseAll();
  }

  SystemError Write(const std::uint8_t* bytes, std::size_t n, Deadline deadline) override {
    std::size_t done = 0;
    while (done < n) {
      if (!Ready(in_, POLLOUT, deadline)) return TimedOut();
      // A socket, so that a child gone mid-write is an error here, never SIGPIPE.
      const ssize_t wrote = send(in_, bytes + done, n - done, MSG_NOSIGNAL);
      if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (wrote < 0) return PosixError(errno);
      done += static_cast<std::size_t>(wrote);
    }
    return SystemError::Ok();
  }

  SystemError Read(std::uint8_t* buffer, std::size_t n, std::size_t* got,
                   Deadline deadline) override {
    *got = 0;
    for (;;) {
      if (!Ready(out_, POLLIN, deadline)) return TimedOut();
      const ssize_t read_now = read(out_, buffer, n);
      if (read_now < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (read_now < 0) return PosixError(errno);
      *got = static_cast<std::size_t>(read_now);
      return SystemError::Ok();
    }
  }

  void Kill() override {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

  std::string Wait() override {
    if (pid_ <= 0) return ended_;
    CloseOne(&in_);
    CloseOne(&out_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ended_;
    if (WIFSIGNALED(status)) {
      ended_ = "it was ended by signal " + std::to_string(WTERMSIG(status));
    } else {
      ended_ = "it exited with status " + std::to_string(WEXITSTATUS(status));
    }
    const std::string said = ErrorText();
    if (!said.empty()) ended_ += ": " + said;
    return ended_;
  }

 private:
  // Waits until fd can be used as events says, gathering the child's standard error meanwhile.
  bool Ready(int fd, short events, Deadline deadline) {
    for (;;) {
      pollfd fds[2] = {{fd, events, 0}, {err_, POLLIN, 0}};
      const int n = poll(fds, err_ >= 0 ? 2 : 1, MillisecondsTo(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (err_ >= 0 && fds[1].revents != 0) TakeErrorText();
      if (fds[0].revents != 0) return true;
    }
  }

  void TakeErrorText() {
    char buffer[512];
    const ssize_t n = read(err_, buffer, sizeof buffer);
    if (n <= 0) {
      CloseOne(&err_);
      return;
    }
    const std::size_t room = kMostErrorText - std::min(kMostErrorText, error_text_.size());
    error_text_.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }

  std::string ErrorText() {
    // What it wrote before it ended is in the pipe still.
    while (err_ >= 0) {
      pollfd fd = {err_, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) break;
      TakeErrorText();
    }
    std::string line = error_text_.substr(0, error_text_.find('\n'));
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return line;
  }

  static void CloseOne(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  void CloseAll() {
    CloseOne(&in_);
    CloseOne(&out_);
    CloseOne(&err_);
  }

  pid_t pid_;
  int in_;
  int out_;
  int err_;
  std::string error_text_;
  std::string ended_;
};

// Sets the child's limits from outside; the program sets them itself too, at its start
// (posix_spawn, which spares a large parent the copy of its page tables, runs nothing of ours
// in the child before it executes the program).
void Limit(pid_t pid, const ChildLimits& limits) {
  const rlimit memory = {limits.memory_bytes, limits.memory_bytes};
  const rlimit cpu = {limits.cpu_seconds, limits.cpu_seconds};
  const rlimit none = {0, 0};
  prlimit(pid, RLIMIT_AS, &memory, nullptr);
  prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
  prlimit(pid, RLIMIT_CORE, &none, nullptr);
  prlimit(pid, RLIMIT_FSIZE, &none, nullptr);
}

}  // namespace

NativeString ProgramFileName(const char* name) { return name; }

SystemError StartChild(const NativeString& program, const std::vector<NativeString>& arguments,
                       const ChildLimits& limits, std::unique_ptr<ChildProcess>* child) {
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  int in[2], out[2], err[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return PosixError(errno);
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(in[0]), close(in[1]);
    return PosixError(saved);
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    return PosixError(saved);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // No descriptor of the parent's but the three, whoever opened it without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]), close(out[1]), close(err[1]);
  if (failed != 0) {
    close(in[1]), close(out[0]), close(err[0]);
    return PosixError(failed);
  }
  Limit(pid, limits);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  // A pipe of 1 MiB where the system allows it: a served read of a block crosses in a few
  // steps, not in sixteen of 64 KiB each a switch between the processes.
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  *child = std::make_unique<PosixChild>(pid, in[1], out[0], err[0]);
  return SystemError::Ok();
}

}  // namespace veridune
