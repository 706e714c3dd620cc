/*
 * Presents a byte-transformed image inside a larger file as an ordinary file. Each read is clipped
 * to the view, mapped to the file range that holds those bytes, put in image order and decoded in
 * the caller's buffer. The view's length is fixed at construction and bounds the later reads and
 * spans. A duplicate takes ownership of its own underlying file, while a view made by the public
 * constructor only borrows one.
 */
#include "decode/decoded_view.h"

#include <algorithm>

#include "decode/byte_transform.h"

namespace veridune::decode {
namespace {

// In a 100-byte file with the M at offset 30, a forward image can run to the file's end, 70 bytes,
// and a reversed one down to offset 0, 31 bytes. An offset at or past the end gives an empty view.
std::uint64_t ViewLength(std::uint64_t file_length, const EncodedCandidate& candidate) {
  if (IsReversed(candidate.encoding.method)) {
    return candidate.offset < file_length ? candidate.offset + 1 : 0;
  }
  return candidate.offset < file_length ? file_length - candidate.offset : 0;
}

SystemError FileBecameShorter() {
  return {ErrorKind::kOther, "the file became shorter while it was read"};
}

}  // namespace

DecodedView::DecodedView(ReadableFile& file, std::uint64_t length,
                         const EncodedCandidate& candidate)
    : file_(file),
      file_length_(length),
      candidate_(candidate),
      length_(ViewLength(length, candidate)) {}

// owned_ is declared before file_ and so is initialised first; swapping the members would bind
// file_ through an empty pointer.
DecodedView::DecodedView(std::unique_ptr<ReadableFile> owned, std::uint64_t length,
                         const EncodedCandidate& candidate)
    : owned_(std::move(owned)),
      file_(*owned_),
      file_length_(length),
      candidate_(candidate),
      length_(ViewLength(length, candidate)) {}

SystemError DecodedView::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                                std::size_t* got) {
  *got = 0;
  if (offset >= length_) return {};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
  // With a reversed M at 30, reading 4 bytes at view offset 2 needs file bytes 28 down to 25, so
  // the read starts at 30 - 2 - 3 = 25.
  const bool reversed = IsReversed(candidate_.encoding.method);
  // A reversed image's bytes from offset run down the file from offset's mirror.
  const std::uint64_t from =
      reversed ? candidate_.offset - offset - (want - 1) : candidate_.offset + offset;
  std::size_t read = 0;
  if (SystemError error = file_.ReadAt(from, buffer, want, &read); error.failed()) return error;
  if (read < want) {
    // The file ended before the length it was opened with: for a reversed image the bytes read
    // are not the ones asked for.
    if (reversed) return FileBecameShorter();
  }
  if (reversed) std::reverse(buffer, buffer + read);
  // The bytes must be in image order by now, since offset tells the decoder how far into the image
  // the first of them lies.
  DecodeInPlace(candidate_.encoding, offset, buffer, read);
  *got = read;
  return {};
}

SystemError DecodedView::Length(std::uint64_t* length) {
  std::uint64_t now = 0;
  if (SystemError error = file_.Length(&now); error.failed()) return error;
  *length = ViewLength(std::min(now, file_length_), candidate_);
  return {};
}

SystemError DecodedView::Duplicate(std::unique_ptr<ReadableFile>* copy) {
  std::unique_ptr<ReadableFile> file;
  if (SystemError error = file_.Duplicate(&file); error.failed()) return error;
  copy->reset(new DecodedView(std::move(file), file_length_, candidate_));
  return {};
}

FileSpan DecodedView::SpanOf(std::uint64_t size) const {
  // With a reversed M at 30, the first 10 image bytes are file bytes 21 to 30, so the span starts
  // at 30 + 1 - 10 = 21.
  size = std::min(size, length_);
  if (IsReversed(candidate_.encoding.method)) return {candidate_.offset + 1 - size, size};
  return {candidate_.offset, size};
}

}  // namespace veridune::decode
