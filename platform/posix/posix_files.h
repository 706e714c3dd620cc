// What the path-based file system and the open folders share on Linux: each step takes the
// descriptor of a folder (AT_FDCWD for a path) and a name in it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace veridune {

// Opens name in the folder for reading: a plain file only, or a block device only when disk (a
// folder is EISDIR, anything else NotRegularFile), never waited on.
SystemError OpenReadableAt(int folder, const char* name, bool disk,
                           std::unique_ptr<ReadableFile>* file);

// The length of name in the folder, following links, without opening it: a folder is EISDIR,
// a FIFO, device or socket NotRegularFile.
SystemError PlainFileLengthAt(int folder, const char* name, std::uint64_t* length);

// Lists the folder name in the folder ("." for the folder itself) through a descriptor of the
// listing's own, so that its place is no one else's.
SystemError ListAt(int folder, const char* name, const NativeString& pattern, ListingKind kind,
                   std::unique_ptr<FolderListing>* listing);

}  // namespace veridune
