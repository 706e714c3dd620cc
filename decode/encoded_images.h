// One file's plain scan and its encoded images from the same pass: the scan feeds the finders
// from its own blocks, then each candidate is confirmed through its decoded view.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/confirm.h"
#include "detect/block_buffer.h"
#include "detect/scanner.h"

namespace veridune::decode {

// Scans the first length bytes of file into block (observer, if any, told of every block as
// by ScanFile) and confirms the candidates of every finder (the byte transforms' and the
// texts'): *images in file order. A scan
// that fails leaves *images empty; a read that fails while confirming is the result's error.
ScanResult ScanWithEncodedImages(ReadableFile& file, std::uint64_t length,
                                 const Signatures& signatures, BlockBuffer& block,
                                 std::vector<EncodedImage>* images,
                                 ScanObserver* observer = nullptr);

}  // namespace veridune::decode
