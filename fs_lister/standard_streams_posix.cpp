/*
 * Loops over write and read, since a pipe may take or give fewer bytes than asked in one call.
 */
#include "fs_lister/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace veridune::fs_lister {

bool WriteAll(const void* data, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t wrote = write(STDOUT_FILENO, bytes, n);
    // A signal that came before any byte moved is no failure: the same bytes are asked for again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    n -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ReadAll(void* data, std::size_t n) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t got = read(STDIN_FILENO, bytes, n);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the input; bytes that came before it stay in data.
    if (got <= 0) return false;
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace veridune::fs_lister
