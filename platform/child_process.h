// A program of ours run as a child, bounded in memory and time, whose standard output the
// parent reads through a pipe: the way to let a library parse hostile bytes out of the
// parent's reach (the file systems' lister, fs_lister/). Linux: posix_spawn, its limits by
// prlimit; Windows: CreateProcess, started suspended inside a job that holds its limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace veridune {

using Deadline = std::chrono::steady_clock::time_point;

// The message of a Read or Write that reached its deadline.
inline constexpr const char* kChildTookTooLong = "took longer than it may";

struct ChildLimits {
  std::uint64_t memory_bytes = 1ull << 30;  // its address space (Windows: its committed memory)
  std::uint32_t cpu_seconds = 60;           // the system ends it past this much processor time
};

class ChildProcess {
 public:
  // Kills the child if it still runs, and waits for it.
  virtual ~ChildProcess() = default;
  // Writes all of bytes to its standard input, or fails at the deadline.
  virtual SystemError Write(const std::uint8_t* bytes, std::size_t n, Deadline deadline) = 0;
  // Reads up to n bytes of its standard output; *got is 0 once it has closed it. Fails at
  // the deadline with nothing read.
  virtual SystemError Read(std::uint8_t* buffer, std::size_t n, std::size_t* got,
                           Deadline deadline) = 0;
  // Ends it now.
  virtual void Kill() = 0;
  // Waits for its end and says how it ended: empty for an exit with status 0, else in words
  // ("it exited with status 1", "it was ended by signal 9", on Windows "it was ended with
  // status 0xC0000005"), with the first line it wrote to its standard error when it wrote one.
  virtual std::string Wait() = 0;
};

// The file name of the program called name: on Windows with ".exe".
NativeString ProgramFileName(const char* name);

// Starts program with arguments (not including its own name), its standard input and output
// pipes of ours, its standard error kept for Wait, no other descriptor of ours open in it.
// Linux sets its limits from outside as soon as it runs: a program that must be bounded before
// it reads anything sets them itself too, first (fs_lister/ does, from its arguments), and a
// program that must end with the parent says so itself. Windows starts it suspended, puts it
// in a job of those limits that ends it with the parent, and only then lets it run. Ended
// when the ChildProcess goes.
SystemError StartChild(const NativeString& program, const std::vector<NativeString>& arguments,
                       const ChildLimits& limits, std::unique_ptr<ChildProcess>* child);

}  // namespace veridune
