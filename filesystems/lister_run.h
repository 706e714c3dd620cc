// Runs the lister (fs_lister/) over one disk image in a child process bounded in memory and
// time, and parses what it wrote. A lister that dies, overstays or writes too much is killed
// and its listing ends there: the volumes it did not finish are read raw.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/disk_listing.h"
#include "platform/child_process.h"
#include "platform/native_string.h"

namespace veridune::filesystems {

struct ListerSettings {
  NativeString program;  // the lister's path (ListerCandidates)
  // The lister's time on the clock for one disk; its processor time is bounded by the larger
  // of this and limits.cpu_seconds.
  std::chrono::milliseconds time_limit{std::chrono::minutes(5)};
  ChildLimits limits;
  // What the parent holds of a listing: its bytes, and about as much again parsed.
  std::uint64_t most_listing_bytes = 256ull << 20;
};

// Where the lister may be, in the order to look, for the running program at program_path:
// beside it (a build tree: ../fs_lister/ beside cli/; installed: ../lib/veridune/).
std::vector<NativeString> ListerCandidates(const NativeString& program_path);

// Starts the lister within limits (its own address space and processor time too): to list the
// disk image, or with serve to serve its disk's bytes.
SystemError StartLister(const NativeString& program, const ChildLimits& limits, bool serve,
                        const NativeString& image, std::unique_ptr<ChildProcess>* child);

// Never fails as a whole (see ParseListing): why the lister ended early is the error of every
// volume it did not finish. disk_length as for ParseListing.
DiskListing ListDisk(const ListerSettings& settings, const NativeString& image,
                     std::uint64_t disk_length);

}  // namespace veridune::filesystems
