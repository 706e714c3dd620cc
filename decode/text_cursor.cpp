#include "decode/text_cursor.h"

#include <algorithm>

namespace veridune::decode {
namespace {

constexpr std::size_t kCursorBlock = 64 * 1024;
// A candidate is mostly decided on its view's first 64 bytes.
constexpr std::size_t kFirstCursorRead = 256;
// What a list may hold on either side of its comma.
bool IsListBlank(int c) { return IsBlank(c) || IsLineBreak(c); }

}  // namespace

TextCursor::TextCursor(ReadableFile& file, std::uint64_t file_length, TextForm form,
                       TextWidth width, std::uint64_t offset)
    : file_(file),
      file_length_(file_length),
      form_(form),
      unit_(static_cast<std::uint64_t>(width)),
      place_{0, offset},
      block_(kCursorBlock),
      next_read_(kFirstCursorRead) {}

int TextCursor::UnitAt(std::uint64_t offset) {
  if (error_.failed() || offset >= file_length_ || file_length_ - offset < unit_) return -1;
  if (offset < block_position_ || offset + unit_ > block_position_ + block_n_) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(next_read_, file_length_ - offset));
    next_read_ = std::min(2 * next_read_, kCursorBlock);
    std::size_t got = 0;
    error_ = file_.ReadAt(offset, block_.data(), want, &got);
    if (error_.ok() && got < unit_) error_ = {ErrorKind::kOther, "the file became shorter"};
    block_position_ = offset;
    block_n_ = error_.ok() ? got : 0;
    if (error_.failed()) return -1;
  }
  const std::uint8_t* unit = block_.data() + (offset - block_position_);
  if (unit_ == 2 && unit[1] != 0) return -1;
  return unit[0];
}

std::uint64_t TextCursor::PastJoiner(std::uint64_t offset) {
  int c = UnitAt(offset);
  if (IsQuote(c)) {
    const int quote = c;
    std::uint64_t at = offset + unit_;
    for (int i = 0; i <= kMostJoin; ++i, at += unit_) {
      c = UnitAt(at);
      if (c == quote) return at + unit_;
      if (!IsJoinChar(c)) break;
    }
    return offset;
  }
  bool line_break = false;
  std::uint64_t at = offset;
  for (; IsBlank(c) || IsLineBreak(c); c = UnitAt(at += unit_)) line_break |= IsLineBreak(c);
  return line_break ? at : offset;
}

bool TextCursor::Next(std::string* text) {
  if (form_ != TextForm::kBase64) return NextHex(text);
  const std::uint64_t at = place_.item == 0 ? place_.offset : PastJoiner(place_.offset);
  const int c = UnitAt(at);
  if (Base64Value(c) < 0) return false;
  text->push_back(static_cast<char>(c));
  item_end_ = at + unit_;
  place_ = {place_.item + 1, item_end_};
  return true;
}

std::uint64_t TextCursor::NextItems(std::string* text, std::uint64_t most) {
  std::uint64_t taken = 0;
  const bool base64 = form_ == TextForm::kBase64;
  while (taken < most && Next(text)) {
    ++taken;
    if (!base64) continue;
    // Next has the item's unit in the block: the characters after it are read from there.
    for (std::uint64_t at = place_.offset; taken < most && at - block_position_ + unit_ <= block_n_;
         at += unit_) {
      const std::uint8_t* unit = block_.data() + (at - block_position_);
      if (unit_ == 2 && unit[1] != 0) break;
      if (Base64Value(unit[0]) >= 0) {
        text->push_back(static_cast<char>(unit[0]));
        ++taken;
        item_end_ = at + unit_;
        place_ = {place_.item + 1, item_end_};
      } else if (!IsLineBreak(unit[0])) {
        break;
      }
    }
  }
  return taken;
}

bool TextCursor::NextHex(std::string* text) {
  const std::uint64_t u = unit_;
  std::uint64_t at = place_.offset;
  if (form_ == TextForm::kHexList) {
    if (place_.item > 0) {
      // The comma between two values, blanks and line breaks beside it.
      int commas = 0;
      for (int c = UnitAt(at); IsListBlank(c) || c == ','; c = UnitAt(at += u)) {
        commas += c == ',';
      }
      if (commas != 1) return false;
    }
    if (UnitAt(at) != '0' || (UnitAt(at + u) | 0x20) != 'x') return false;
    const int high = UnitAt(at + 2 * u);
    const int low = UnitAt(at + 3 * u);
    if (HexValue(high) < 0) return false;
    const bool two = HexValue(low) >= 0;
    if (two && HexValue(UnitAt(at + 4 * u)) >= 0) return false;  // no byte: three digits or more
    text->push_back(two ? static_cast<char>(high) : '0');
    text->push_back(static_cast<char>(two ? low : high));
    item_end_ = at + (two ? 4 : 3) * u;
  } else {
    if (place_.item > 0) at = PastJoiner(at);
    if (form_ == TextForm::kHexEscaped) {
      if (UnitAt(at) != '\\' || UnitAt(at + u) != 'x') return false;
      at += 2 * u;
    }
    const int high = UnitAt(at);
    const std::uint64_t low_at = form_ == TextForm::kHexPlain ? PastJoiner(at + u) : at + u;
    const int low = UnitAt(low_at);
    if (HexValue(high) < 0 || HexValue(low) < 0) return false;
    text->push_back(static_cast<char>(high));
    text->push_back(static_cast<char>(low));
    item_end_ = low_at + u;
  }
  place_ = {place_.item + 1, item_end_};
  return true;
}

}  // namespace veridune::decode
