// Base64 and hex text decoded by the system's own library: OpenSSL's libcrypto on Linux,
// Crypt32 on Windows. The callers hand over clean text (the characters alone, no line breaks,
// no padding, no prefixes): finding and cleaning the text is theirs, converting it the
// library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veridune {

// Decodes base64 text of whole 4-character groups of the standard alphabet, nothing else in
// it, into text.size() / 4 * 3 bytes at out. False when the size is no multiple of 4 or the
// library refuses the text (a character outside the alphabet) or is not there.
bool DecodeBase64Groups(const std::string& text, std::uint8_t* out);

// Decodes pairs of hex digits (either case), nothing else in the text, into text.size() / 2
// bytes at out. False when the size is odd or the library refuses the text or is not there.
bool DecodeHexPairs(const std::string& text, std::uint8_t* out);

}  // namespace veridune
