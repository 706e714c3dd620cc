// A file as an encoded image decodes to: a ReadableFile over the open file that holds it,
// decoding each read in the caller's buffer, whose offset 0 is the image's M. Nothing is
// decoded ahead or kept: the scan, the facts, the hashes, the signature check and the carve
// read it as any file.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/encoding.h"
#include "platform/file_system.h"

namespace veridune::decode {

// Where an encoded image's bytes lie in the file that holds it.
struct FileSpan {
  std::uint64_t offset = 0;  // its lowest byte (for a reversed image, the one of its last byte)
  std::uint64_t size = 0;
};

class DecodedView : public ReadableFile {
 public:
  // A view of the candidate's image (a byte transform of decode/byte_transform.h) in file, of
  // which length bytes count; file must outlive the view. Its length is what lies between
  // the M and the file's end in the encoded order: length - offset, or offset + 1 reversed.
  DecodedView(ReadableFile& file, std::uint64_t length, const EncodedCandidate& candidate);

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override;
  SystemError Length(std::uint64_t* length) override;
  // A view of the same image over a duplicate of the file.
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override;

  // The bytes of the file that the view's first size bytes come from.
  FileSpan SpanOf(std::uint64_t size) const;

 private:
  DecodedView(std::unique_ptr<ReadableFile> owned, std::uint64_t length,
              const EncodedCandidate& candidate);

  std::unique_ptr<ReadableFile> owned_;  // a duplicate's own file
  ReadableFile& file_;
  const std::uint64_t file_length_;
  const EncodedCandidate candidate_;
  const std::uint64_t length_;
};

}  // namespace veridune::decode
