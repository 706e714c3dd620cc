/*
 * Finds, starts and supervises the child process that lists a disk image. ListDisk starts it
 * through StartLister, gathers its output until it ends, fails, overstays or exceeds the byte
 * limit, then waits for it and hands the bytes to ParseListing with the reason it stopped.
 */
#include "filesystems/lister_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "filesystems/listing_reader.h"

namespace veridune::filesystems {

std::vector<NativeString> ListerCandidates(const NativeString& program_path) {
  const std::size_t slash = program_path.find_last_of(FromUtf8("/\\"));
  // Keeps the slash, so names can be appended directly; without a slash the candidates are
  // relative to the current directory.
  const NativeString folder =
      slash == NativeString::npos ? NativeString() : program_path.substr(0, slash + 1);
  const NativeString name = ProgramFileName("veridune-fs-lister");
  return {folder + name, folder + FromUtf8("../fs_lister/") + name,
          folder + FromUtf8("../lib/veridune/") + name};
}

SystemError StartLister(const NativeString& program, const ChildLimits& limits, bool serve,
                        const NativeString& image, std::unique_ptr<ChildProcess>* child) {
  std::vector<NativeString> arguments = {FromUtf8(std::to_string(limits.memory_bytes)),
                                         FromUtf8(std::to_string(limits.cpu_seconds))};
  if (serve) arguments.push_back(FromUtf8("--serve"));
  // The arguments go by position: memory, processor seconds, the optional --serve, and the image
  // last.
  arguments.push_back(image);
  return StartChild(program, arguments, limits, child);
}

DiskListing ListDisk(const ListerSettings& settings, const NativeString& image,
                     std::uint64_t disk_length) {
  std::unique_ptr<ChildProcess> child;
  // Its processor time ends with its time on the clock, not before.
  ChildLimits limits = settings.limits;
  // Division rounds down, hence the + 1: 1500 ms gives 2 s, and five minutes give 301 s, which
  // replaces a cpu_seconds of 60 but not one of 600.
  limits.cpu_seconds = static_cast<std::uint32_t>(
      std::max<std::int64_t>(limits.cpu_seconds, settings.time_limit.count() / 1000 + 1));
  SystemError error = StartLister(settings.program, limits, false, image, &child);
  if (error.failed())
    return ParseListing({}, disk_length, "cannot run the lister: " + error.message);
  // Set once for all reads, so a lister that trickles output gains no time.
  const Deadline deadline = std::chrono::steady_clock::now() + settings.time_limit;
  std::string bytes;
  std::string why;
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    std::size_t got = 0;
    error = child->Read(chunk.data(), chunk.size(), &got, deadline);
    if (error.failed()) {
      child->Kill();
      why =
          error.message == kChildTookTooLong
              ? "the lister took longer than " + std::to_string(settings.time_limit.count()) + " ms"
              : "cannot read the lister's output: " + error.message;
      break;
    }
    if (got == 0) break;
    // bytes never outgrows the limit, so the subtraction cannot wrap; the chunk that would cross
    // it is dropped whole.
    if (got > settings.most_listing_bytes - bytes.size()) {
      child->Kill();
      why = "the lister wrote more than " + std::to_string(settings.most_listing_bytes) + " bytes";
      break;
    }
    bytes.append(reinterpret_cast<const char*>(chunk.data()), got);
  }
  const std::string ended = child->Wait();
  // A reason found in the loop wins, since after a Kill the way the child ended says only that it
  // was killed.
  if (why.empty() && !ended.empty()) why = "the lister failed: " + ended;
  return ParseListing(bytes, disk_length, why);
}

}  // namespace veridune::filesystems
