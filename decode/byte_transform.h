// The byte arithmetic of the binary encodings, one place for the finder's checks and the
// decoded view's reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/encoding.h"

namespace veridune::decode {

inline std::uint8_t RotateLeft(std::uint8_t byte, unsigned bits) {
  bits &= 7;
  return static_cast<std::uint8_t>((byte << bits) | (byte >> ((8 - bits) & 7)));
}

// Decodes in place n bytes of an image that begin at its index `index` (0 is its M), already
// in the image's order (a reversed image's bytes turned round first). Methods that are no
// byte arithmetic (the reversed one, the text encodings) leave them as they are.
inline void DecodeInPlace(Method method, const std::uint8_t* key, std::size_t key_size,
                          std::uint64_t index, std::uint8_t* bytes, std::size_t n) {
  if (key_size == 0 && method != Method::kReversed) return;
  switch (method) {
    case Method::kXor: {
      std::size_t k = static_cast<std::size_t>(index % key_size);
      for (std::size_t i = 0; i < n; ++i) {
        bytes[i] ^= key[k];
        if (++k == key_size) k = 0;
      }
      return;
    }
    case Method::kAdd:
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] - key[0]);
      return;
    case Method::kRol:
      for (std::size_t i = 0; i < n; ++i) bytes[i] = RotateLeft(bytes[i], 8 - key[0]);
      return;
    case Method::kXorIndex: {
      std::uint8_t k = static_cast<std::uint8_t>(key[0] + index);
      for (std::size_t i = 0; i < n; ++i) bytes[i] ^= k++;
      return;
    }
    case Method::kReversedXor:
      for (std::size_t i = 0; i < n; ++i) bytes[i] ^= key[0];
      return;
    default:
      return;
  }
}

inline void DecodeInPlace(const Encoding& encoding, std::uint64_t index, std::uint8_t* bytes,
                          std::size_t n) {
  DecodeInPlace(encoding.method, encoding.key.data(), encoding.key.size(), index, bytes, n);
}

// Whether the method is one of the byte transforms this layer decodes itself (the text
// encodings are decoded by their own views).
inline bool IsBinaryMethod(Method method) {
  return method == Method::kXor || method == Method::kAdd || method == Method::kRol ||
         method == Method::kXorIndex || method == Method::kReversed ||
         method == Method::kReversedXor;
}

inline bool IsReversed(Method method) {
  return method == Method::kReversed || method == Method::kReversedXor;
}

}  // namespace veridune::decode
