// Any encoded image as one kind of file, whatever its encoding: the view a candidate is read
// through, and the confirmation of every candidate a file's finders proposed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/confirm.h"
#include "decode/encoding.h"
#include "detect/block_buffer.h"
#include "detect/signatures.h"
#include "platform/file_system.h"

namespace veridune::decode {

// The decoded view of a candidate in the first length bytes of file, its M at offset 0: a byte
// transform's (DecodedView) or a text's (TextView). *view is null where the file does not hold
// the image's "MZ" there (any more); an error is a read that failed. The file must outlive it.
SystemError OpenEncodedView(ReadableFile& file, std::uint64_t length,
                            const EncodedCandidate& candidate, std::unique_ptr<ReadableFile>* view);

// Confirms every candidate (ConfirmView through its view) and appends the encoded images in
// the order of their spans in the file. Stops at the first read that fails.
SystemError ConfirmCandidates(ReadableFile& file, std::uint64_t length,
                              const std::vector<EncodedCandidate>& candidates,
                              const Signatures& signatures, BlockBuffer& block,
                              std::vector<EncodedImage>* images);

}  // namespace veridune::decode
