/*
 * Answers questions about the running process through Linux and POSIX calls.
 */
#include "platform/process_info.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace veridune {

NativeString ProgramPath() {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path without a sign, so a full buffer means trying again: 300 bytes
    // fill 256, then fit in 512.
    if (static_cast<std::size_t>(n) < buffer.size())
      return buffer.substr(0, static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void UseUtf8Output() {}

void AllowManyOpenFiles() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace veridune
