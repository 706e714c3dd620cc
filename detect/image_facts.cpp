#include "detect/image_facts.h"

#include <algorithm>

namespace veridune {
namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kDllFlag = 0x2000;
constexpr std::uint16_t kNeLibraryFlag = 0x8000;
constexpr std::size_t kSectionEntry = 40;
constexpr std::uint64_t kSymbolEntry = 18;
constexpr int kCertificateDirectory = 4;
constexpr int kClrDirectory = 14;

// The bytes read at one header; a field outside them is not known.
class Window {
 public:
  Window(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint32_t Read(std::uint64_t at, int n) const {
    std::uint32_t value = 0;
    for (int k = n - 1; k >= 0; --k) value = value << 8 | bytes_[at + k];
    return value;
  }
  std::optional<std::uint32_t> Field(std::uint64_t at, int n) const {
    if (!Has(at, n)) return std::nullopt;
    return Read(at, n);
  }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

// The windows of headers close together overlap: a file with a header every few hundred
// bytes would otherwise be read hundreds of times over. Offsets come in ascending order, so
// the bytes already held are kept and only what is new is read: every byte of the file is
// read at most once, and moved at most once.
class SlidingBuffer {
 public:
  SlidingBuffer(ReadableFile& file, std::uint64_t file_length)
      : file_(file),
        file_length_(file_length),
        bytes_(static_cast<std::size_t>(std::min<std::uint64_t>(2 * kFactsWindow, file_length))) {}

  // The bytes from offset up to kFactsWindow of them, fewer at the end of the file (or where
  // it has become shorter).
  SystemError View(std::uint64_t offset, Window* window) {
    const std::uint64_t end = std::min(file_length_, offset + kFactsWindow);
    if (offset < start_ || offset > start_ + filled_ || offset >= end) {
      start_ = offset;
      filled_ = 0;
    } else if (end > start_ + bytes_.size()) {
      const std::size_t kept = static_cast<std::size_t>(start_ + filled_ - offset);
      std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(offset - start_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(filled_), bytes_.begin());
      start_ = offset;
      filled_ = kept;
    }
    if (offset < end && start_ + filled_ < end && !shrunk_) {
      const std::size_t want = static_cast<std::size_t>(end - (start_ + filled_));
      std::size_t got = 0;
      if (SystemError error = file_.ReadAt(start_ + filled_, bytes_.data() + filled_, want, &got);
          error.failed()) {
        return error;
      }
      filled_ += got;
      shrunk_ = got < want;
    }
    const std::uint64_t held = start_ + filled_;
    const std::size_t size =
        offset < held ? static_cast<std::size_t>(std::min(held, end) - offset) : 0;
    *window = Window(size > 0 ? bytes_.data() + (offset - start_) : nullptr, size);
    return {};
  }

 private:
  ReadableFile& file_;
  std::uint64_t file_length_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t start_ = 0;  // the file offset of bytes_[0]
  std::size_t filled_ = 0;
  bool shrunk_ = false;  // a read came back short: the file ended early
};

std::string Hex(const Window& window, std::uint64_t at) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t byte = window.Read(at + k, 1);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

class HeaderReader {
 public:
  HeaderReader(ReadableFile& file, std::uint64_t file_length)
      : file_(file), file_length_(file_length), buffer_(file, file_length) {}

  SystemError Read(std::uint64_t offset, ImageFacts* facts) {
    facts->offset = offset;
    Window window(nullptr, 0);
    if (SystemError error = buffer_.View(offset, &window); error.failed()) return error;
    available_ = offset < file_length_ ? file_length_ - offset : 0;
    // A file that shrank since its length was taken ends where the window does.
    if (window.size() < std::min<std::uint64_t>(available_, kFactsWindow)) {
      available_ = window.size();
    }
    if (!window.Has(0, 64) || window.Read(0, 2) != 0x5A4D) {
      facts->truncated = !window.Has(0, 64);
      return {};
    }
    const std::uint64_t header = window.Read(60, 4);
    if (!window.Has(header, 4)) {
      facts->truncated = header >= available_;
      return {};
    }
    if (window.Read(header, 4) == kPeSignature) return ReadPe(window, header, offset, facts);
    if (window.Read(header, 2) == 0x454E) {  // "NE"
      ReadNe(window, header, facts);
      return {};
    }
    facts->signature = Hex(window, header);
    return {};
  }

 private:
  static void ReadNe(const Window& window, std::uint64_t header, ImageFacts* facts) {
    facts->format = ImageFormat::kNe;
    if (const auto flags = window.Field(header + 0x0C, 2)) {
      facts->kind = (*flags & kNeLibraryFlag) ? ImageKind::kDll : ImageKind::kExe;
    }
    if (const auto target = window.Field(header + 0x36, 1)) {
      facts->subsystem = static_cast<std::uint16_t>(*target);
    }
  }

  SystemError ReadPe(const Window& window, std::uint64_t header, std::uint64_t offset,
                     ImageFacts* facts) {
    const std::uint64_t coff = header + 4;
    const std::uint64_t optional = coff + 20;
    if (!window.Has(coff, 20) || !window.Has(optional, 2)) {
      // Cut off before the optional header's magic: which kind of PE it is cannot be told.
      facts->signature = Hex(window, header);
      facts->truncated = optional + 2 > available_;
      return {};
    }
    const std::uint16_t magic = static_cast<std::uint16_t>(window.Read(optional, 2));
    const std::uint64_t optional_size = window.Read(coff + 16, 2);
    if ((magic != kPe32Magic && magic != kPe32PlusMagic) || optional_size < 2) {
      facts->signature = Hex(window, header);
      return {};
    }
    facts->format = magic == kPe32Magic ? ImageFormat::kPe32 : ImageFormat::kPe32Plus;
    facts->machine = static_cast<std::uint16_t>(window.Read(coff, 2));
    facts->timestamp = window.Read(coff + 4, 4);
    const std::uint64_t section_count = window.Read(coff + 2, 2);
    const std::uint64_t symbols = window.Read(coff + 8, 4);
    const std::uint64_t symbol_count = window.Read(coff + 12, 4);
    const bool dll = (window.Read(coff + 18, 2) & kDllFlag) != 0;

    // A field of the optional header counts only inside SizeOfOptionalHeader.
    const auto optional_field = [&](std::uint64_t at, int n) -> std::optional<std::uint32_t> {
      if (at + n > optional_size) return std::nullopt;
      return window.Field(optional + at, n);
    };
    const auto subsystem = optional_field(68, 2);
    const auto headers_size = optional_field(60, 4);
    const std::uint64_t directories = magic == kPe32Magic ? 96 : 112;
    const auto directory_count = optional_field(directories - 4, 4);
    const auto directory =
        [&](int index) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
      if (!directory_count) return std::nullopt;
      if (static_cast<std::uint64_t>(index) >= std::min<std::uint64_t>(*directory_count, 16)) {
        return std::pair<std::uint64_t, std::uint64_t>{0, 0};
      }
      const auto address = optional_field(directories + 8 * index, 4);
      const auto size = optional_field(directories + 8 * index + 4, 4);
      if (!address || !size) return std::nullopt;
      return std::pair<std::uint64_t, std::uint64_t>{*address, *size};
    };

    if (subsystem) facts->subsystem = static_cast<std::uint16_t>(*subsystem);
    if (subsystem && *subsystem >= 10 && *subsystem <= 13) {
      facts->kind = ImageKind::kEfi;
    } else if (dll) {
      facts->kind = ImageKind::kDll;
    } else if (subsystem && *subsystem == 1) {
      facts->kind = ImageKind::kDriver;
    } else {
      facts->kind = ImageKind::kExe;
    }
    const auto clr = directory(kClrDirectory);
    if (clr) facts->dotnet = clr->first != 0 && clr->second != 0;
    const auto certificate = directory(kCertificateDirectory);
    // The table's address is a file offset; inside the headers it is nothing Windows reads.
    const bool has_certificate = certificate && headers_size && certificate->first != 0 &&
                                 certificate->second != 0 && certificate->first >= *headers_size;
    if (certificate && headers_size) facts->is_signed = has_certificate;

    // The extent: all 64-bit sums of 32-bit fields, so nothing wraps.
    const std::uint64_t sections = optional + optional_size;
    const std::uint64_t table_end = sections + section_count * kSectionEntry;
    if (table_end > available_) {
      facts->truncated = true;  // the file ends inside the section table
      return {};
    }
    if (!headers_size || !window.Has(sections, table_end - sections)) return {};
    std::uint64_t end = std::max<std::uint64_t>(*headers_size, table_end);
    for (std::uint64_t k = 0; k < section_count; ++k) {
      const std::uint64_t entry = sections + k * kSectionEntry;
      const std::uint64_t raw_size = window.Read(entry + 16, 4);
      if (raw_size > 0) end = std::max(end, window.Read(entry + 20, 4) + raw_size);
    }
    if (has_certificate && certificate->first >= end) {
      end = certificate->first + certificate->second;
    }
    if (symbols != 0) {
      const std::uint64_t strings = symbols + symbol_count * kSymbolEntry;
      std::uint64_t strings_size = 4;
      if (strings + 4 <= available_) {
        std::uint8_t length[4];
        std::size_t got = 0;
        if (SystemError error = file_.ReadAt(offset + strings, length, 4, &got); error.failed()) {
          return error;
        }
        if (got == 4) {
          strings_size =
              std::max<std::uint64_t>(4, length[0] | length[1] << 8 | length[2] << 16 |
                                             static_cast<std::uint64_t>(length[3]) << 24);
        }
      }
      end = std::max(end, strings + strings_size);
    }
    facts->size = end;
    facts->truncated = end > available_;
    return {};
  }

  ReadableFile& file_;
  std::uint64_t file_length_;
  SlidingBuffer buffer_;
  std::uint64_t available_ = 0;  // bytes of the file from the header being read
};

// Placement, overlay and end, once every image's own facts are known.
void PlaceImages(std::uint64_t file_length, std::vector<ImageFacts>& images) {
  std::vector<std::uint64_t> extent_end(images.size());  // where each image claims to end
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint64_t next = i + 1 < images.size() ? images[i + 1].offset : file_length;
    ImageFacts& image = images[i];
    if (image.size) {
      extent_end[i] = image.offset + *image.size;
      image.end = std::min(extent_end[i], file_length);
    } else {
      extent_end[i] = next;
      image.end = std::min(next, file_length);
    }
    image.placement = image.offset == 0 ? Placement::kStart : Placement::kAppended;
    // The innermost image before it whose extent holds it.
    for (std::size_t j = i; j-- > 0;) {
      if (images[i].offset < extent_end[j]) {
        image.placement = Placement::kInside;
        image.inside = images[j].offset;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    ImageFacts& image = images[i];
    if (!image.size) continue;
    if (image.truncated) {
      image.overlay = 0;
      continue;
    }
    std::uint64_t limit = file_length;
    for (std::size_t k = i + 1; k < images.size(); ++k) {
      if (images[k].offset >= extent_end[i]) {
        limit = std::min(images[k].offset, file_length);  // a header may be given past the end
        break;
      }
    }
    if (image.inside) {
      for (std::size_t j = i; j-- > 0;) {
        if (images[j].offset == *image.inside) limit = std::min(limit, images[j].end);
      }
    }
    image.overlay = limit > image.end ? limit - image.end : 0;
  }
}

}  // namespace

SystemError ReadImageFacts(ReadableFile& file, std::uint64_t file_length,
                           std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts) {
  facts->clear();
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  HeaderReader reader(file, file_length);
  std::vector<ImageFacts> images(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (SystemError error = reader.Read(offsets[i], &images[i]); error.failed()) return error;
  }
  PlaceImages(file_length, images);
  *facts = std::move(images);
  return {};
}

}  // namespace veridune
