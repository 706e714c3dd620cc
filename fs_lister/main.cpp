// veridune-fs-lister MEMORY_BYTES CPU_SECONDS IMAGE walks the disk image's file systems
// through libtsk and writes the listing (filesystems/listing_format.h) to its standard output;
// with --serve before IMAGE it answers reads of the disk inside a container image instead
// (filesystems/serve_format.h). It runs as a child of the CLI, which bounds its time and
// memory and reads what it writes as hostile bytes: libtsk parses what an attacker may have
// made, and its faults end this process, never the scan. Its arguments are TSK's own
// characters: bytes on Linux, UTF-16 on Windows (wmain), so a name reaches TSK unconverted.
#include <tsk/libtsk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "filesystems/listing_writer.h"
#include "fs_lister/disk_walk.h"
#include "fs_lister/own_limits.h"
#include "fs_lister/serve.h"
#include "fs_lister/standard_streams.h"

namespace {

int Run(int argc, TSK_TCHAR** argv) {
  const bool serve = argc == 5 && TSTRCMP(argv[3], _TSK_T("--serve")) == 0;
  if (argc != 4 && !serve) {
    std::fputs("usage: veridune-fs-lister MEMORY_BYTES CPU_SECONDS [--serve] IMAGE\n", stderr);
    return 2;
  }
  // Bounded before anything of the image is read.
  if (!veridune::fs_lister::LimitOwnProcess(TSTRTOULL(argv[1], nullptr, 10),
                                            TSTRTOULL(argv[2], nullptr, 10))) {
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

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(argc, argv); }
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
