#include "filesystems/disk_image.h"

#include <chrono>
#include <utility>

#include "filesystems/raw_image.h"
#include "filesystems/served_disk.h"

namespace veridune::filesystems {
namespace {

// A read of the served disk waits this long at most: a container's chunk is decoded in
// milliseconds, so an answer this late means a child stuck in a crafted image.
constexpr std::chrono::seconds kServedReadLimit{60};

bool LooksLikeContainer(ReadableFile& file, std::uint64_t length) {
  std::uint8_t first[64] = {};
  std::uint8_t last[512] = {};
  std::size_t first_n = 0;
  std::size_t last_n = 0;
  if (file.ReadAt(0, first, sizeof first, &first_n).failed()) return false;
  if (length >= sizeof last &&
      file.ReadAt(length - sizeof last, last, sizeof last, &last_n).failed()) {
    last_n = 0;
  }
  return IsContainerImage(first, first_n, last, last_n);
}

}  // namespace

SystemError OpenDiskImage(FileSystem& file_system, const ListerSettings& settings,
                          const NativeString& path, OpenedDisk* opened) {
  opened->segments = RawSegments(file_system, path);
  std::unique_ptr<ReadableFile> raw;
  std::uint64_t length = 0;
  SystemError error = OpenRawImage(file_system, opened->segments, &raw, &length);
  if (error.failed()) return error;
  if (opened->segments.size() == 1 && LooksLikeContainer(*raw, length)) {
    opened->segments.resize(1);
    error = OpenServedDisk(settings, path, kServedReadLimit, &opened->disk, &length);
    if (error.failed()) return error;
    opened->served = true;
  } else {
    opened->disk = std::move(raw);
  }
  opened->listing = ListDisk(settings, path, length);
  return SystemError::Ok();
}

}  // namespace veridune::filesystems
