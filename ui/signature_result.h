// What the window says of an image's signature.
#pragma once

#include <cstdint>
#include <string>

#include "detect/image_facts.h"
#include "platform/file_system.h"

namespace veridune::ui {

// The signature result of one image of a file of file_length bytes, as the properties box and
// the list file show it: the one place where the window judges a signature. It may read the
// file (on the properties box's reading thread, or on the window's for the list file). Today
// it tells whether the image has a certificate table: "无签名" when it has none (every image
// that is not PE), else that it is signed and the signature not yet checked.
std::wstring SignatureResult(ReadableFile& file, std::uint64_t file_length,
                             const ImageFacts& image);

}  // namespace veridune::ui
