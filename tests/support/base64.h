// Reading back the base64 the CLI writes for names that are no text (a Linux name that is not
// UTF-8, a Windows name with a lone surrogate), with the system's decoder: OpenSSL's on Linux,
// Crypt32's on Windows.
#pragma once

#include <optional>
#include <string>

namespace veridune::testing {

// The bytes of standard base64 with its padding; nothing where the text is not exactly that
// (a length not a multiple of 4, a character outside the alphabet, padding not at the end).
std::optional<std::string> DecodeBase64(const std::string& text);

}  // namespace veridune::testing
