// The facts' values in words, the same for every display: the CLI's reports and the window's
// properties box and list file write them as they are ("PE32+", "x86-64", "gui", "exe").
#pragma once

#include <cstdint>
#include <string>

#include "image/image_facts.h"

namespace veridune {

std::string FormatName(ImageFormat format);      // "PE32", "PE32+", "NE", "other"
std::string MachineName(std::uint16_t machine);  // "x86-64", ...; else "0x1c2"
std::string KindName(ImageKind kind);            // "exe", "dll", "driver", "efi"
// PE: "gui", "console", "native", ...; NE: the target system, "windows", "os2", ...
std::string SubsystemName(const ImageFacts& image);
std::string PlacementName(Placement placement);  // "start", "appended", "inside"
std::string CertificateOwnerName(
    CertificateOwner owner);  // "image", "file", "neither", "headers", "past end of file"
// Seconds since 1970 as RFC 3339 writes a UTC time: "2021-07-01T00:00:00Z".
std::string UtcTimeText(std::int64_t seconds);

}  // namespace veridune
