#include "detect/image_facts.h"

#include <algorithm>

#include "detect/pe_layout.h"

namespace veridune {
namespace {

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

// A data directory's entry.
struct Directory {
  std::uint64_t address = 0;  // a file offset for the certificate table, else an RVA
  std::uint64_t size = 0;
};

// Where the headers of one PE image lie in the window read at its start, once its optional
// header's magic is known; and the fields that count only inside them.
struct PeHeaders {
  const Window& window;
  std::uint64_t coff = 0;           // the COFF file header
  std::uint64_t optional = 0;       // the optional header
  std::uint64_t optional_size = 0;  // SizeOfOptionalHeader
  bool pe32_plus = false;

  // A field of the optional header: it counts only inside SizeOfOptionalHeader.
  std::optional<std::uint32_t> OptionalField(std::uint64_t at, int n) const {
    if (at + n > optional_size) return std::nullopt;
    return window.Field(optional + at, n);
  }

  // A data directory's entry: zeros past NumberOfRvaAndSizes (or the loader's sixteen);
  // nothing where the optional header ends before the count or the entry.
  std::optional<Directory> DataDirectory(int index) const {
    const std::uint64_t directories = pe32_plus ? pe::optional_header::kPe32PlusDirectories
                                                : pe::optional_header::kPe32Directories;
    const auto count =
        OptionalField(directories - pe::optional_header::kNumberOfRvaAndSizesBefore, 4);
    if (!count) return std::nullopt;
    if (static_cast<std::uint64_t>(index) >=
        std::min<std::uint64_t>(*count, pe::directory::kMostEntries)) {
      return Directory{};
    }
    const std::uint64_t entry = directories + pe::directory::kEntrySize * index;
    const auto address = OptionalField(entry + pe::directory::kAddress, 4);
    const auto size = OptionalField(entry + pe::directory::kSize, 4);
    if (!address || !size) return std::nullopt;
    return Directory{*address, *size};
  }

  // The section table's first entry: it follows the optional header.
  std::uint64_t sections() const { return optional + optional_size; }
};

// What the data directories tell of a PE image that its extent and later facts build on.
struct PeDirectories {
  // The certificate table, where one is given past the headers (its address is a file
  // offset; inside the headers it is nothing Windows reads).
  std::optional<Directory> certificate_table;
};

// Reads the facts of one image at a time, each from the window of bytes at its header, in the
// steps of its format: the DOS header, then for PE its class, its data directories and its
// extent, each a step of its own.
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
    if (!window.Has(0, pe::kDosHeaderSize) || window.Read(pe::kDosMagic, 2) != pe::kDosMagicValue) {
      facts->truncated = !window.Has(0, pe::kDosHeaderSize);
      return {};
    }
    const std::uint64_t header = window.Read(pe::kNewHeaderOffset, 4);
    if (!window.Has(header, pe::kSignatureSize)) {
      facts->truncated = header >= available_;
      return {};
    }
    if (window.Read(header, 4) == pe::kPeSignature) return ReadPe(window, header, offset, facts);
    if (window.Read(header, 2) == pe::kNeSignature) {
      ReadNe(window, header, facts);
      return {};
    }
    facts->signature = Hex(window, header);
    return {};
  }

 private:
  static void ReadNe(const Window& window, std::uint64_t header, ImageFacts* facts) {
    facts->format = ImageFormat::kNe;
    if (const auto flags = window.Field(header + pe::ne::kFlags, 2)) {
      facts->kind = (*flags & pe::ne::kLibraryFlag) ? ImageKind::kDll : ImageKind::kExe;
    }
    if (const auto target = window.Field(header + pe::ne::kTargetSystem, 1)) {
      facts->subsystem = static_cast<std::uint16_t>(*target);
    }
  }

  SystemError ReadPe(const Window& window, std::uint64_t header, std::uint64_t offset,
                     ImageFacts* facts) {
    const std::optional<PeHeaders> pe = ClassifyPe(window, header, facts);
    if (!pe) return {};
    const PeDirectories directories = ReadDirectories(*pe, facts);
    return ReadExtent(*pe, directories, offset, facts);
  }

  // Which PE it is: format, machine, time stamp, kind and subsystem. Nothing when the optional
  // header's magic is cut off or unknown: the signature's bytes are then the facts.
  std::optional<PeHeaders> ClassifyPe(const Window& window, std::uint64_t header,
                                      ImageFacts* facts) const {
    PeHeaders pe{window};
    pe.coff = header + pe::kSignatureSize;
    pe.optional = pe.coff + pe::coff::kSize;
    if (!window.Has(pe.coff, pe::coff::kSize) || !window.Has(pe.optional, 2)) {
      // Cut off before the optional header's magic: which kind of PE it is cannot be told.
      facts->signature = Hex(window, header);
      facts->truncated = pe.optional + 2 > available_;
      return std::nullopt;
    }
    const std::uint32_t magic = window.Read(pe.optional + pe::optional_header::kMagic, 2);
    pe.optional_size = window.Read(pe.coff + pe::coff::kSizeOfOptionalHeader, 2);
    if ((magic != pe::optional_header::kPe32Magic &&
         magic != pe::optional_header::kPe32PlusMagic) ||
        pe.optional_size < 2) {
      facts->signature = Hex(window, header);
      return std::nullopt;
    }
    pe.pe32_plus = magic == pe::optional_header::kPe32PlusMagic;
    facts->format = pe.pe32_plus ? ImageFormat::kPe32Plus : ImageFormat::kPe32;
    facts->machine = static_cast<std::uint16_t>(window.Read(pe.coff + pe::coff::kMachine, 2));
    facts->timestamp = window.Read(pe.coff + pe::coff::kTimeDateStamp, 4);
    const bool dll =
        (window.Read(pe.coff + pe::coff::kCharacteristics, 2) & pe::coff::kDllFlag) != 0;
    const auto subsystem = pe.OptionalField(pe::optional_header::kSubsystem, 2);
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
    return pe;
  }

  // What the data directories say: whether it is .NET (the CLR header's entry) and whether a
  // certificate table is there; its place, for the extent.
  static PeDirectories ReadDirectories(const PeHeaders& pe, ImageFacts* facts) {
    PeDirectories found;
    if (const auto clr = pe.DataDirectory(pe::directory::kClr)) {
      facts->dotnet = clr->address != 0 && clr->size != 0;
    }
    const auto certificate = pe.DataDirectory(pe::directory::kCertificate);
    const auto headers_size = pe.OptionalField(pe::optional_header::kSizeOfHeaders, 4);
    if (certificate && headers_size) {
      const bool past_headers = certificate->address != 0 && certificate->size != 0 &&
                                certificate->address >= *headers_size;
      facts->is_signed = past_headers;
      if (past_headers) found.certificate_table = certificate;
    }
    return found;
  }

  // The extent on disk: the headers, every section's raw data, the certificate table after
  // them, the COFF symbol and string tables. All 64-bit sums of 32-bit fields, so nothing
  // wraps.
  SystemError ReadExtent(const PeHeaders& pe, const PeDirectories& directories,
                         std::uint64_t offset, ImageFacts* facts) {
    const Window& window = pe.window;
    const std::uint64_t section_count = window.Read(pe.coff + pe::coff::kNumberOfSections, 2);
    const std::uint64_t table_end = pe.sections() + section_count * pe::section::kEntrySize;
    if (table_end > available_) {
      facts->truncated = true;  // the file ends inside the section table
      return {};
    }
    const auto headers_size = pe.OptionalField(pe::optional_header::kSizeOfHeaders, 4);
    if (!headers_size || !window.Has(pe.sections(), table_end - pe.sections())) return {};
    std::uint64_t end = std::max<std::uint64_t>(*headers_size, table_end);
    for (std::uint64_t k = 0; k < section_count; ++k) {
      const std::uint64_t entry = pe.sections() + k * pe::section::kEntrySize;
      const std::uint64_t raw_size = window.Read(entry + pe::section::kSizeOfRawData, 4);
      if (raw_size > 0) {
        end = std::max(end, window.Read(entry + pe::section::kPointerToRawData, 4) + raw_size);
      }
    }
    const std::optional<Directory>& certificate = directories.certificate_table;
    if (certificate && certificate->address >= end) end = certificate->address + certificate->size;
    const std::uint64_t symbols = window.Read(pe.coff + pe::coff::kPointerToSymbolTable, 4);
    if (symbols != 0) {
      const std::uint64_t symbol_count = window.Read(pe.coff + pe::coff::kNumberOfSymbols, 4);
      const std::uint64_t strings = symbols + symbol_count * pe::coff::kSymbolSize;
      std::uint64_t strings_size = 4;
      if (SystemError error = StringTableSize(offset, strings, &strings_size); error.failed()) {
        return error;
      }
      end = std::max(end, strings + strings_size);
    }
    facts->size = end;
    facts->truncated = end > available_;
    return {};
  }

  // The COFF string table's size, from its first four bytes at strings (from the image's
  // start), which may lie anywhere in the file; 4, the size of an empty one, where they are
  // not there.
  SystemError StringTableSize(std::uint64_t offset, std::uint64_t strings, std::uint64_t* size) {
    *size = 4;
    if (strings + 4 > available_) return {};
    std::uint8_t length[4];
    std::size_t got = 0;
    if (SystemError error = file_.ReadAt(offset + strings, length, 4, &got); error.failed()) {
      return error;
    }
    if (got == 4) {
      *size = std::max<std::uint64_t>(4, length[0] | length[1] << 8 | length[2] << 16 |
                                             static_cast<std::uint64_t>(length[3]) << 24);
    }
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
