// A walk over one run of encoded text in an open file, one item at a time: a base64
// character, or the text of one byte in hex ("4d", "\x4d", "0x4d" with the comma before it),
// narrow or UTF-16LE. Gaps and joins (decode/text_alphabet.h) between items belong to none; the
// run ends at the first unit that is not part of an item or of one of them, or at a hex pair
// cut short. Reads the file in blocks of its own, so that it can look back over the few bytes
// an item spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/text_alphabet.h"
#include "platform/file_system.h"
#include "platform/read_buffer.h"

namespace veridune::decode {

enum class TextForm : std::uint8_t {
  kBase64,      // TVqQAAMA...
  kHexPlain,    // 4d5a9000...
  kHexEscaped,  // \x4d\x5a\x90..., string literals joined between values ("\x4d" "\x5a")
  kHexList,     // 0x4d, 0x5a, 0x90, ... (one or two digits a value, one comma between)
};

// Where a walk stands: the index of the next item in the run and the file offset it begins at.
struct TextPlace {
  std::uint64_t item = 0;
  std::uint64_t offset = 0;
};

class TextCursor {
 public:
  // The run that begins with an item at offset; file_length bounds every read.
  TextCursor(ReadableFile& file, std::uint64_t file_length, TextForm form, TextWidth width,
             std::uint64_t offset);

  TextForm form() const { return form_; }
  TextWidth width() const { return static_cast<TextWidth>(unit_); }
  const TextPlace& place() const { return place_; }
  // Goes on from a place this walk (or one of the same run) passed before.
  void MoveTo(const TextPlace& place) { place_ = place; }
  // The next item's characters appended to text (base64: one; hex: two digits) and the walk
  // past it; false at the run's end or when a read failed (error() says which).
  bool Next(std::string* text);
  // Up to most items the same way, straight from the cursor's block where base64 lies there;
  // how many it appended (fewer only at the run's end or when a read failed).
  std::uint64_t NextItems(std::string* text, std::uint64_t most);
  // The offset just past the last character of the item Next gave last.
  std::uint64_t item_end() const { return item_end_; }
  const SystemError& error() const { return error_; }

 private:
  // The character of the unit at offset: its byte (UTF-16: its first byte, the second being
  // zero), or -1 past the file's end, for a unit that is no character, and when a read fails.
  int UnitAt(std::uint64_t offset);
  // Past the gap or join at offset, which follows an item: the offset of the unit after it, or
  // offset where there is none.
  std::uint64_t PastJoiner(std::uint64_t offset);
  bool NextHex(std::string* text);

  ReadableFile& file_;
  std::uint64_t file_length_;
  TextForm form_;
  std::uint64_t unit_;
  TextPlace place_;
  std::uint64_t item_end_ = 0;
  SystemError error_;
  ReadBuffer block_;
  std::uint64_t block_position_ = 0;
  std::size_t block_n_ = 0;
  std::size_t next_read_;  // grows to the block: most views are read for their first bytes only
};

}  // namespace veridune::decode
