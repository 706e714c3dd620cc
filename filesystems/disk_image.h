// A disk image opened for a scan through its file systems: listed by the lister, and its
// disk's bytes opened for the parent to read. Raw images, split raw images and disks are read
// by the parent itself, at the speed of any file; a container (E01, VHD, VMDK) through the
// serving lister, so that no container's decoder runs in the parent either.
#pragma once

#include <memory>
#include <vector>

#include "filesystems/disk_listing.h"
#include "filesystems/lister_run.h"
#include "platform/file_system.h"

namespace veridune::filesystems {

struct OpenedDisk {
  DiskListing listing;
  std::unique_ptr<ReadableFile> disk;  // the disk's bytes, offsets as the listing gives them
  std::vector<NativeString> segments;  // the image's files: one but for a split raw image
  bool served = false;                 // read through the serving lister
};

// Fails when path cannot be opened, or is a container the lister cannot serve: the caller
// then scans path as the plain file it is. Otherwise what could not be listed is in the
// listing's volumes (ParseListing).
SystemError OpenDiskImage(FileSystem& file_system, const ListerSettings& settings,
                          const NativeString& path, OpenedDisk* opened);

}  // namespace veridune::filesystems
