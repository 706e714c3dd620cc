// The serving lister's protocol (veridune-fs-lister ... --serve IMAGE): the disk's bytes of a
// container (E01, VHD, VMDK) read by libtsk in the child and handed to the parent, which reads
// them as hostile bytes (served_disk.h). Little-endian.
//
//   child, at its start   "VDFS", the version byte, u64 the disk's length
//   parent, a request     u64 offset, u32 length (at most kMostServedBytes)
//   child, the answer     u32 got (at most length) and got bytes; or kServeFailed, u32 n and
//                         n bytes of why (at most kMostServeErrorBytes)
//
// The parent closing the child's standard input ends it.
#pragma once

#include <cstdint>

namespace veridune::filesystems {

inline constexpr char kServeMagic[4] = {'V', 'D', 'F', 'S'};
inline constexpr std::uint8_t kServeVersion = 1;
inline constexpr std::uint32_t kMostServedBytes = 1u << 20;
inline constexpr std::uint32_t kServeFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMostServeErrorBytes = 1024;

}  // namespace veridune::filesystems
