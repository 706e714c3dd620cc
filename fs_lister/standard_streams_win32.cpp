/*
 * Moves whole buffers through the C runtime's descriptors, in as many calls as it takes, once both
 * streams are in binary mode.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

#include "fs_lister/standard_streams.h"

namespace veridune::fs_lister {
namespace {

// The listing is bytes: no CR put before a LF, no end at a 0x1A.
struct BinaryStreams {
  BinaryStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
  }
};

// The local static is built at the first call only, so the modes change once, before a byte passes
// through either function below.
void UseBinary() { static const BinaryStreams once; }

}  // namespace

bool WriteAll(const void* data, std::size_t n) {
  UseBinary();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // _write returns its count as an int, so one call asks for at most 1 GiB: 3 GiB takes at least
    // three calls.
    const unsigned ask = static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30));
    const int wrote = _write(_fileno(stdout), bytes, ask);
    if (wrote <= 0) return false;
    bytes += wrote;
    n -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadAll(void* data, std::size_t n) {
  UseBinary();
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const unsigned ask = static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30));
    const int got = _read(_fileno(stdin), bytes, ask);
    // Zero is the end of the input and -1 an error.
    if (got <= 0) return false;
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace veridune::fs_lister
