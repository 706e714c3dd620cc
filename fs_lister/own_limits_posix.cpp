/*
 * Puts the kernel's limits on the process itself in one chain of calls, where the first that fails
 * makes the result false.
 */
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "fs_lister/own_limits.h"

namespace veridune::fs_lister {

bool LimitOwnProcess(std::uint64_t memory_bytes, std::uint64_t cpu_seconds) {
  const rlimit none = {0, 0};
  const rlimit as = {memory_bytes, memory_bytes};
  const rlimit time = {cpu_seconds, cpu_seconds};
  // The death signal is asked for before getppid() is read: a parent that ended earlier sends
  // none, and a process already handed to 1 is refused here.
  return memory_bytes > 0 && cpu_seconds > 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 &&
         getppid() != 1 && setrlimit(RLIMIT_AS, &as) == 0 && setrlimit(RLIMIT_CPU, &time) == 0 &&
         setrlimit(RLIMIT_CORE, &none) == 0 && setrlimit(RLIMIT_FSIZE, &none) == 0;
}

}  // namespace veridune::fs_lister
