// The disk inside a container image (E01, VHD, VMDK) read through the serving lister: libtsk
// and the container's library (libewf, libvhdi, libvmdk) decode it in the bounded child, and
// the parent takes the bytes it hands over as hostile (a length past what was asked, an
// answer that overstays, a child that dies: the read fails and so does every later one).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "filesystems/lister_run.h"
#include "platform/file_system.h"

namespace veridune::filesystems {

// Whether the file's first bytes and last 512 bytes are those of a container the lister
// serves: E01 ("EVF"), VMDK ("KDMV" or its text descriptor), VHD ("conectix").
bool IsContainerImage(const std::uint8_t* first, std::size_t first_n, const std::uint8_t* last,
                      std::size_t last_n);

// Starts the serving lister over image; *length is the disk's length it gives. Each read
// waits at most read_limit for its answer. Duplicates share the one child, one read at a time.
SystemError OpenServedDisk(const ListerSettings& settings, const NativeString& image,
                           std::chrono::milliseconds read_limit,
                           std::unique_ptr<ReadableFile>* disk, std::uint64_t* length);

}  // namespace veridune::filesystems
