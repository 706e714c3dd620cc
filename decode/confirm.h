// A candidate becomes an encoded image only when its decoded bytes pass the rule a plain image
// passes: the scanner's own header rule at the view's first byte, and a section table that
// holds (the facts reader gives the image a size). Any decoded view will do: the binary
// transforms' (decode/decoded_view.h) and the text encodings' alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/decoded_view.h"
#include "decode/encoding.h"
#include "detect/block_buffer.h"
#include "detect/signatures.h"
#include "image/image_facts.h"
#include "platform/file_system.h"

namespace veridune::decode {

// Reads the view as the scan reads a file: *facts gets the facts of the image at its offset 0
// (offsets in the view) when it is one, else nothing. Fails only when a read fails.
SystemError ConfirmView(ReadableFile& view, const Signatures& signatures, BlockBuffer& block,
                        std::optional<ImageFacts>* facts);

struct EncodedImage {
  EncodedCandidate candidate;
  // The bytes of the file the encoded image spans: from its lowest byte (which for a reversed
  // image is the one its last byte is stored in, not candidate.offset), as many as its
  // decoded bytes from its M to its end (facts.end) take.
  FileSpan span;
  ImageFacts facts;  // of the decoded image, read through its view: its M at 0
};

// Confirms each candidate of a byte transform (the others are left to their own views) in the
// first length bytes of file, appending the images in the candidates' order.
SystemError ConfirmBinaryCandidates(ReadableFile& file, std::uint64_t length,
                                    const std::vector<EncodedCandidate>& candidates,
                                    const Signatures& signatures, BlockBuffer& block,
                                    std::vector<EncodedImage>* images);

}  // namespace veridune::decode
