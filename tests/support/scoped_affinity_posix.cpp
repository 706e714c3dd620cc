/*
 * Saves the calling thread's processor set, narrows it to the first count members and restores it
 * on destruction. The saved set is one variable for the whole process, so two of these must not
 * overlap.
 */
#include <sched.h>

#include "tests/support/scoped_affinity.h"

namespace veridune::testing {
namespace {

cpu_set_t saved_set;

}  // namespace

ScopedAffinity::ScopedAffinity(int count) {
  if (::sched_getaffinity(0, sizeof saved_set, &saved_set) != 0) return;
  cpu_set_t narrow;
  CPU_ZERO(&narrow);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &saved_set)) {
      CPU_SET(cpu, &narrow);
      ++taken;
    }
  }
  narrowed_ = taken == count && ::sched_setaffinity(0, sizeof narrow, &narrow) == 0;
}

ScopedAffinity::~ScopedAffinity() {
  if (narrowed_) ::sched_setaffinity(0, sizeof saved_set, &saved_set);
}

}  // namespace veridune::testing
