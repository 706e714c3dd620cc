// A program stored as text, read decoded: a ReadableFile over the open file whose offset 0 is
// the program's M, decoding on each read (never a decoded copy of the whole image), so that
// the scan, the facts, the hashes and the split read it as any file.
//
// Decoded offsets map to file offsets through a sparse index of the places the view has read
// past (every kIndexSpacing items of text, at most kMostIndexPlaces of them: when full, every
// other place is dropped and the spacing doubles), and the places of its last two reads: a read
// starts from the nearest place before it and walks the text from there. So any wrapping
// (lines of any length, LF or CR LF, even lines of changing length) maps exactly, in memory
// bounded whatever the file's size, and reads in ascending order walk each byte of text once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/encoding.h"
#include "decode/text_cursor.h"
#include "platform/file_system.h"

namespace veridune::decode {

inline constexpr std::uint64_t kIndexSpacing = 1 << 16;
inline constexpr std::size_t kMostIndexPlaces = 4096;

// Whether a candidate's method is one of the text encodings a TextView reads.
inline bool IsTextMethod(Method method) {
  return method == Method::kBase64 || method == Method::kBase64Utf16 || method == Method::kHex;
}

// The index's first spacing (a power of two) and its most places; tests take tiny ones.
struct TextIndexLimits {
  std::uint64_t spacing = kIndexSpacing;
  std::size_t most_places = kMostIndexPlaces;
};

class TextView final : public ReadableFile {
 public:
  // The decoded view of a kBase64, kBase64Utf16 or kHex candidate over file, file_length
  // bytes long (its length at opening, which bounds every read). The file must outlive the
  // view; duplicates own a duplicate of it. Fails, reading nothing more than the candidate's
  // first characters, when the method is no text method or the text at the candidate's offset
  // is not that of "MZ": base64 at the alignment its key gives (0, 1 or 2 bytes of the group
  // before the M; without a key, the first of the three that decodes to "MZ"), hex in the
  // form and width its first characters show (UTF-16LE where a zero byte follows the first).
  static SystemError Open(ReadableFile& file, std::uint64_t file_length,
                          const EncodedCandidate& candidate, std::unique_ptr<TextView>* view,
                          const TextIndexLimits& limits = {});

  SystemError ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                     std::size_t* got) override;
  // The decoded bytes up to the end of the run of text: its first call walks the run.
  SystemError Length(std::uint64_t* length) override;
  SystemError Duplicate(std::unique_ptr<ReadableFile>* copy) override;

  // How many bytes of the file the first decoded_length bytes of the view span from the
  // candidate's offset, up to the end of the last character that carries a bit of their last
  // byte (for hex, its second digit). decoded_length must be at most Length.
  SystemError EncodedSpan(std::uint64_t decoded_length, std::uint64_t* span);

  TextForm form() const { return cursor_.form(); }
  TextWidth width() const { return cursor_.width(); }
  // Base64: bytes of the first group before the M.
  unsigned alignment() const { return alignment_; }
  // Places the index holds now.
  std::size_t index_places() const { return index_.size(); }

 private:
  TextView(ReadableFile* file, std::unique_ptr<ReadableFile> owned, std::uint64_t file_length,
           TextForm form, TextWidth width, std::uint64_t offset, unsigned alignment);
  bool IsBase64() const { return form() == TextForm::kBase64; }
  // The walk brought to the item of that index, from the nearest known place before it;
  // false when the run ends before it or a read fails.
  bool Seek(std::uint64_t item);
  bool NextItem(std::string* text);
  // Up to n items appended to text, the index told of every place of its spacing passed; how
  // many were appended.
  std::uint64_t Gather(std::string* text, std::uint64_t n);
  void Remember(const TextPlace& place);

  std::unique_ptr<ReadableFile> owned_;
  ReadableFile& file_;
  std::uint64_t file_length_;
  std::uint64_t offset_;
  unsigned alignment_;
  TextCursor cursor_;
  std::vector<TextPlace> index_;
  std::uint64_t spacing_ = kIndexSpacing;
  std::size_t most_places_ = kMostIndexPlaces;
  TextPlace last_read_;
  std::uint64_t length_ = 0;
  bool length_known_ = false;
  std::string text_;
  std::vector<std::uint8_t> decoded_;
};

}  // namespace veridune::decode
