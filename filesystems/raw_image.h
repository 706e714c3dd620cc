// The bytes of a raw disk image as the parent reads them itself: one file, a disk, or the
// segments of a split image (disk.001, disk.002, ...) read as one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace veridune::filesystems {

// The segments of the image named path: path alone, or, when its name ends in a number
// after a dot (disk.001, disk.1), path and the names that follow it by one while they exist.
std::vector<NativeString> RawSegments(FileSystem& file_system, const NativeString& path);

// Opens the segments as one file (a disk among them as OpenNamedFile opens it); *length is
// their lengths' sum.
SystemError OpenRawImage(FileSystem& file_system, const std::vector<NativeString>& segments,
                         std::unique_ptr<ReadableFile>* file, std::uint64_t* length);

}  // namespace veridune::filesystems
