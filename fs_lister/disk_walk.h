// The lister's walk of one disk image through libtsk: its volumes, each one's file system,
// every file's runs and the unallocated blocks, written as the listing's records.
#pragma once

#include <tsk/libtsk.h>

#include <functional>
#include <string>

#include "filesystems/listing_writer.h"

namespace veridune::fs_lister {

// Calls flush whenever the writer holds enough to write out, and at each volume's end.
// False when the image cannot be opened at all (why in *error); the walk of a volume that
// fails is told in the listing itself.
bool WalkDisk(const TSK_TCHAR* image, filesystems::ListingWriter& writer,
              const std::function<void()>& flush, std::string* error);

}  // namespace veridune::fs_lister
