#include "decode/text_view.h"

#include <algorithm>
#include <limits>

#include "platform/text_decoding.h"

namespace veridune::decode {
namespace {

// Items decoded at a time: 1024 base64 groups, 4096 hex pairs.
constexpr std::uint64_t kBatchGroups = 1024;
constexpr std::uint64_t kBatchPairs = 4096;

SystemError NoText(const char* why) { return {ErrorKind::kOther, why}; }

// Base64 characters of whole groups and perhaps a part of one (two or three characters, one
// or two bytes; a single one carries no byte) decoded into bytes; text is padded in place.
bool DecodeBase64Text(std::string* text, std::vector<std::uint8_t>* bytes) {
  const std::size_t rest = text->size() % 4;
  const std::size_t n = text->size() / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
  text->resize(rest >= 2 ? text->size() + 4 - rest : text->size() - rest, 'A');
  bytes->resize(text->size() / 4 * 3);
  if (!DecodeBase64Groups(*text, bytes->data())) return false;
  bytes->resize(n);
  return true;
}

}  // namespace

TextView::TextView(ReadableFile* file, std::unique_ptr<ReadableFile> owned,
                   std::uint64_t file_length, TextForm form, TextWidth width, std::uint64_t offset,
                   unsigned alignment)
    : owned_(std::move(owned)),
      file_(owned_ ? *owned_ : *file),
      file_length_(file_length),
      offset_(offset),
      alignment_(alignment),
      cursor_(file_, file_length, form, width, offset),
      last_read_{0, offset} {}

SystemError TextView::Open(ReadableFile& file, std::uint64_t file_length,
                           const EncodedCandidate& candidate, std::unique_ptr<TextView>* view,
                           const TextIndexLimits& limits) {
  if (!IsTextMethod(candidate.encoding.method)) return NoText("not a text encoding");
  TextForm form = TextForm::kBase64;
  TextWidth width = TextWidth::kNarrow;
  switch (candidate.encoding.method) {
    case Method::kBase64:
      break;
    case Method::kBase64Utf16:
      width = TextWidth::kUtf16;
      break;
    case Method::kHex: {
      std::uint8_t first[2] = {};
      std::size_t got = 0;
      if (candidate.offset >= file_length) return NoText("the text lies past the file's end");
      const std::size_t want = file_length - candidate.offset >= 2 ? 2 : 1;
      if (const SystemError error = file.ReadAt(candidate.offset, first, want, &got);
          error.failed()) {
        return error;
      }
      if (got == 2 && first[1] == 0) width = TextWidth::kUtf16;
      form = first[0] == '\\'  ? TextForm::kHexEscaped
             : first[0] == '0' ? TextForm::kHexList
                               : TextForm::kHexPlain;
      break;
    }
    default:
      break;
  }
  const std::vector<std::uint8_t>& key = candidate.encoding.key;
  if (candidate.encoding.method != Method::kHex && !key.empty() && key[0] > 2) {
    return NoText("a base64 alignment is 0, 1 or 2");
  }
  std::unique_ptr<TextView> opened(
      new TextView(&file, nullptr, file_length, form, width, candidate.offset, 0));
  // The first two groups (or values) must decode to the M and the Z.
  std::string text;
  const std::uint64_t items = opened->IsBase64() ? 8 : 2;
  while (text.size() < 2 * items && opened->NextItem(&text)) {
    if (!opened->IsBase64() && text.size() == 2 * items) break;
  }
  if (opened->cursor_.error().failed()) return opened->cursor_.error();
  std::vector<std::uint8_t> bytes;
  if (opened->IsBase64()) {
    text.resize(std::min<std::size_t>(text.size(), 8));
    if (!DecodeBase64Text(&text, &bytes)) return NoText("the system's base64 decoder failed");
    const auto is_mz = [&](unsigned a) {
      return bytes.size() >= a + 2 && bytes[a] == 'M' && bytes[a + 1] == 'Z';
    };
    unsigned alignment = key.empty() ? 0 : key[0];
    if (key.empty()) {
      while (alignment < 2 && !is_mz(alignment)) ++alignment;
    }
    if (!is_mz(alignment)) return NoText("the text there is no base64 of \"MZ\"");
    opened->alignment_ = alignment;
  } else {
    bytes.resize(text.size() / 2);
    if (text.size() != 4 || !DecodeHexPairs(text, bytes.data())) {
      return NoText("the text there is no hex of \"MZ\"");
    }
    if (bytes[0] != 'M' || bytes[1] != 'Z') return NoText("the text there is no hex of \"MZ\"");
  }
  opened->spacing_ = std::max<std::uint64_t>(1, limits.spacing);
  opened->most_places_ = std::max<std::size_t>(2, limits.most_places);
  opened->index_.clear();
  opened->cursor_.MoveTo({0, candidate.offset});
  *view = std::move(opened);
  return {};
}

void TextView::Remember(const TextPlace& place) {
  if (place.item % spacing_ != 0) return;
  if (!index_.empty() && index_.back().item >= place.item) return;
  if (index_.size() >= most_places_) {
    spacing_ *= 2;
    std::erase_if(index_, [&](const TextPlace& kept) { return kept.item % spacing_ != 0; });
    if (place.item % spacing_ != 0) return;
  }
  index_.push_back(place);
}

bool TextView::NextItem(std::string* text) {
  if (!cursor_.Next(text)) return false;
  Remember(cursor_.place());
  return true;
}

std::uint64_t TextView::Gather(std::string* text, std::uint64_t n) {
  std::uint64_t taken = 0;
  while (taken < n) {
    // Batches end at the index's places, so that each is remembered.
    const std::uint64_t to_place = spacing_ - cursor_.place().item % spacing_;
    const std::uint64_t want = std::min(n - taken, to_place);
    const std::uint64_t got = cursor_.NextItems(text, want);
    taken += got;
    Remember(cursor_.place());
    if (got < want) break;
  }
  return taken;
}

bool TextView::Seek(std::uint64_t item) {
  TextPlace best{0, offset_};
  const auto later =
      std::upper_bound(index_.begin(), index_.end(), item,
                       [](std::uint64_t i, const TextPlace& p) { return i < p.item; });
  if (later != index_.begin()) best = *std::prev(later);
  for (const TextPlace& known : {last_read_, cursor_.place()}) {
    if (known.item <= item && known.item > best.item) best = known;
  }
  cursor_.MoveTo(best);
  std::string skipped;
  while (cursor_.place().item < item) {
    skipped.clear();
    if (Gather(&skipped, std::min<std::uint64_t>(item - cursor_.place().item, 1 << 16)) == 0) {
      return false;
    }
  }
  return true;
}

SystemError TextView::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                             std::size_t* got) {
  *got = 0;
  if (n == 0 || (length_known_ && offset >= length_)) return {};
  const bool base64 = IsBase64();
  if (base64 && offset > std::numeric_limits<std::uint64_t>::max() / 2) return {};
  const std::uint64_t first = base64 ? alignment_ + offset : offset;
  std::uint64_t skip = base64 ? first % 3 : 0;
  if (Seek(base64 ? first / 3 * 4 : first)) {
    while (*got < n) {
      const std::uint64_t wanted = skip + (n - *got);
      const std::uint64_t items =
          base64 ? std::min(kBatchGroups, (wanted + 2) / 3) * 4 : std::min(kBatchPairs, wanted);
      text_.clear();
      // A read that goes on from here starts in the last group this one takes.
      const std::uint64_t last = base64 ? 4 : 0;
      std::uint64_t taken = Gather(&text_, items - last);
      if (base64 && taken == items - last) {
        last_read_ = cursor_.place();
        taken += Gather(&text_, last);
      }
      if (base64) {
        if (!DecodeBase64Text(&text_, &decoded_))
          return NoText("the system's base64 decoder failed");
      } else {
        decoded_.resize(text_.size() / 2);
        if (!DecodeHexPairs(text_, decoded_.data()))
          return NoText("the system's hex decoder failed");
      }
      if (decoded_.size() > skip) {
        const std::size_t copied =
            static_cast<std::size_t>(std::min<std::uint64_t>(decoded_.size() - skip, n - *got));
        std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(skip), copied, buffer + *got);
        *got += copied;
      }
      skip = 0;
      if (taken < items) break;
    }
  }
  if (cursor_.error().failed()) {
    *got = 0;
    return cursor_.error();
  }
  return {};
}

SystemError TextView::Length(std::uint64_t* length) {
  if (!length_known_) {
    Seek(std::numeric_limits<std::uint64_t>::max());
    if (cursor_.error().failed()) return cursor_.error();
    const std::uint64_t items = cursor_.place().item;
    if (IsBase64()) {
      const std::uint64_t rest = items % 4;
      const std::uint64_t bytes = items / 4 * 3 + (rest >= 2 ? rest - 1 : 0);
      length_ = bytes > alignment_ ? bytes - alignment_ : 0;
    } else {
      length_ = items;
    }
    length_known_ = true;
  }
  *length = length_;
  return {};
}

SystemError TextView::EncodedSpan(std::uint64_t decoded_length, std::uint64_t* span) {
  *span = 0;
  if (decoded_length == 0) return {};
  std::uint64_t item = decoded_length - 1;
  if (IsBase64()) {
    // The last byte's last bits: the second character of its group for the group's first
    // byte, the third for its second, the fourth for its third.
    const std::uint64_t last = alignment_ + decoded_length - 1;
    item = last / 3 * 4 + last % 3 + 1;
  }
  std::string text;
  if (!Seek(item) || !NextItem(&text)) {
    if (cursor_.error().failed()) return cursor_.error();
    return NoText("the length runs past the text");
  }
  *span = cursor_.item_end() - offset_;
  return {};
}

SystemError TextView::Duplicate(std::unique_ptr<ReadableFile>* copy) {
  std::unique_ptr<ReadableFile> file;
  if (const SystemError error = file_.Duplicate(&file); error.failed()) return error;
  std::unique_ptr<TextView> view(
      new TextView(nullptr, std::move(file), file_length_, form(), width(), offset_, alignment_));
  view->index_ = index_;
  view->spacing_ = spacing_;
  view->most_places_ = most_places_;
  view->length_ = length_;
  view->length_known_ = length_known_;
  *copy = std::move(view);
  return {};
}

}  // namespace veridune::decode
