// veridune-fs-lister MEMORY_BYTES CPU_SECONDS IMAGE walks the disk image's file systems
// through libtsk and writes the listing (filesystems/listing_format.h) to its standard output;
// with --serve before IMAGE it answers reads of the disk inside a container image instead
// (filesystems/serve_format.h). It runs as a child of the CLI, which bounds its time and
// memory and reads what it writes as hostile bytes: libtsk parses what an attacker may have
// made, and its faults end this process, never the scan.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "filesystems/listing_writer.h"
#include "fs_lister/disk_walk.h"
#include "fs_lister/serve.h"
#include "fs_lister/standard_streams.h"

namespace {

// Bounded before anything of the image is read: the parent sets the same limits from outside,
// a moment after this process has begun.
bool Bound(const char* memory_bytes, const char* cpu_seconds) {
  const rlim_t memory = std::strtoull(memory_bytes, nullptr, 10);
  const rlim_t cpu = std::strtoull(cpu_seconds, nullptr, 10);
  const rlimit none = {0, 0};
  const rlimit as = {memory, memory};
  const rlimit time = {cpu, cpu};
  return memory > 0 && cpu > 0 && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() != 1 &&
         setrlimit(RLIMIT_AS, &as) == 0 && setrlimit(RLIMIT_CPU, &time) == 0 &&
         setrlimit(RLIMIT_CORE, &none) == 0 && setrlimit(RLIMIT_FSIZE, &none) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool serve = argc == 5 && std::string(argv[3]) == "--serve";
  if (argc != 4 && !serve) {
    std::fputs("usage: veridune-fs-lister MEMORY_BYTES CPU_SECONDS [--serve] IMAGE\n", stderr);
    return 2;
  }
  if (!Bound(argv[1], argv[2])) {
    std::fputs("cannot set the lister's limits\n", stderr);
    return 2;
  }
  // With --serve: the disk's bytes of a container image, read by the parent through this.
  if (serve) return veridune::fs_lister::ServeDisk(argv[4]);
  veridune::filesystems::ListingWriter writer;
  bool lost = false;
  const auto flush = [&] {
    if (lost) return;
    const std::string bytes = writer.Take();
    lost = !veridune::fs_lister::WriteAll(bytes.data(), bytes.size());
  };
  std::string error;
  if (!veridune::fs_lister::WalkDisk(argv[3], writer, flush, &error)) {
    flush();
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return lost ? 1 : 0;
}
