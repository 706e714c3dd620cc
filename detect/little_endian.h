// Little-endian fields, as every header of an executable and a certificate table store them.
// The caller has bounded the bytes read by what it holds.
#pragma once

#include <cstdint>

namespace veridune {

// The n bytes at bytes (1 to 8) as an unsigned number.
constexpr std::uint64_t LittleEndian(const std::uint8_t* bytes, int n) {
  std::uint64_t value = 0;
  for (int k = n - 1; k >= 0; --k) value = value << 8 | bytes[k];
  return value;
}

constexpr std::uint16_t LittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Spelled out, as the scanner reads one at every candidate: compilers make it one load.
constexpr std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace veridune
