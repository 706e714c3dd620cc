// Bytes that should be UTF-8 and may not be: a Linux file name, a name read from a file
// system inside a disk image. The same rules on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veridune {

// Length of the well-formed UTF-8 sequence at text[i] (i < text.size()), or 0 when there is
// none there: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// The bytes as UTF-8 text, each byte of no well-formed sequence U+FFFD.
std::string BytesAsUtf8(std::string_view bytes);

// Whether BytesAsUtf8 gives the bytes back exactly.
bool IsExactUtf8Bytes(std::string_view bytes);

}  // namespace veridune
