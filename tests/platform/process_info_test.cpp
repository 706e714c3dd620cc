// How many processors the process may run on: what its affinity allows, not the machine.
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scoped_affinity.h"

namespace veridune {
namespace {

#ifndef _WIN32
// The kernel's own answer for the calling thread, "Cpus_allowed_list:\t0-3,8" counted.
int AllowedByProc() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Searching backwards from position 0 can match only at the line's start, so this is a prefix
    // test.
    if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
    int count = 0;
    // Traced on "0-3,8": 0 is read, the dash makes 3 the last, adding 4; then 8 stands alone and
    // adds 1, giving 5.
    std::size_t at = line.find_first_of("0123456789");
    while (at != std::string::npos) {
      std::size_t used = 0;
      const int first = std::stoi(line.substr(at), &used);
      at += used;
      int last = first;
      if (at < line.size() && line[at] == '-') {
        last = std::stoi(line.substr(at + 1), &used);
        at += 1 + used;
      }
      count += last - first + 1;
      at = line.find_first_of("0123456789", at);
    }
    return count;
  }
  // No such line was found; -1 can equal no real count, so the comparison fails instead of passing
  // unnoticed.
  return -1;
}
#endif

TEST(UsableCoresTest, AreTheProcessorsTheAffinityAllows) {
  const int all = UsableCores();
  EXPECT_GE(all, 1);
#ifndef _WIN32
  EXPECT_EQ(all, AllowedByProc());
#endif
  for (const int count : {1, 2}) {
    // Lives for one round only, so the narrowing to 1 is undone before 2 is tried.
    testing::ScopedAffinity narrowed(count);
    if (!narrowed.narrowed()) GTEST_SKIP() << "cannot run on " << count << " processors here";
    EXPECT_EQ(UsableCores(), count);
#ifndef _WIN32
    EXPECT_EQ(AllowedByProc(), count);
#endif
  }
  EXPECT_EQ(UsableCores(), all) << "widened again";
}

}  // namespace
}  // namespace veridune
