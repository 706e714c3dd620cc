#include "detect/image_facts.h"

#include <algorithm>

#include "detect/bytes_file.h"
#include "detect/little_endian.h"
#include "detect/pe_layout.h"
#include "platform/read_buffer.h"

namespace veridune {
namespace {

// The bytes read at one header; a field outside them is not known.
class Window {
 public:
  Window(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size_ && n <= size_ - at; }
  std::uint32_t Read(std::uint64_t at, int n) const {
    return static_cast<std::uint32_t>(LittleEndian(bytes_ + at, n));
  }
  std::optional<std::uint32_t> Field(std::uint64_t at, int n) const {
    if (!Has(at, n)) return std::nullopt;
    return Read(at, n);
  }
  const std::uint8_t* At(std::uint64_t at) const { return bytes_ + at; }  // within size()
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
  // in_memory: the file's bytes, when they are all in memory already; then the windows are
  // views of them, with nothing allocated or copied.
  SlidingBuffer(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory)
      : file_(file),
        file_length_(file_length),
        in_memory_(in_memory),
        capacity_(in_memory != nullptr ? 0
                                       : static_cast<std::size_t>(std::min<std::uint64_t>(
                                             2 * kFactsWindow, file_length))),
        // Not zeroed: only the bytes read are ever looked at, and zeroing it for every listed
        // file cost more than reading its headers (most of all under Wine, whose memset is slow).
        bytes_(capacity_) {}

  // The bytes from offset up to kFactsWindow of them, fewer at the end of the file (or where
  // it has become shorter).
  SystemError View(std::uint64_t offset, Window* window) {
    const std::uint64_t end = std::min(file_length_, offset + kFactsWindow);
    if (in_memory_ != nullptr) {
      const std::size_t size = offset < end ? static_cast<std::size_t>(end - offset) : 0;
      *window = Window(size > 0 ? in_memory_ + offset : nullptr, size);
      return {};
    }
    if (offset < start_ || offset > start_ + filled_ || offset >= end) {
      start_ = offset;
      filled_ = 0;
    } else if (end > start_ + capacity_) {
      const std::size_t kept = static_cast<std::size_t>(start_ + filled_ - offset);
      std::copy(bytes_.data() + (offset - start_), bytes_.data() + filled_, bytes_.data());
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
  const std::uint8_t* in_memory_;
  std::size_t capacity_;
  ReadBuffer bytes_;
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

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

bool PowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Where the headers of one PE image lie in the window read at its start, once its optional
// header's magic is known.
struct PeHeaders {
  const Window& window;
  std::uint64_t coff = 0;           // the COFF file header
  std::uint64_t optional = 0;       // the optional header
  std::uint64_t optional_size = 0;  // SizeOfOptionalHeader
  bool pe32_plus = false;

  // A field of the optional header, at its fixed place: the loader reads it there whatever
  // SizeOfOptionalHeader says, which only says where the section table begins (over the
  // optional header when it is smaller). Nothing where the file ends before the field.
  std::optional<std::uint32_t> OptionalField(std::uint64_t at, int n) const {
    return window.Field(optional + at, n);
  }

  std::uint64_t directories() const {
    return pe32_plus ? pe::optional_header::kPe32PlusDirectories
                     : pe::optional_header::kPe32Directories;
  }

  // How many data directories the loader reads: NumberOfRvaAndSizes, at most sixteen
  // (RtlImageDirectoryEntryToData answers nothing for an entry at or past the count).
  std::optional<std::uint64_t> DirectoryCount() const {
    const auto count =
        OptionalField(directories() - pe::optional_header::kNumberOfRvaAndSizesBefore, 4);
    if (!count) return std::nullopt;
    return std::min<std::uint64_t>(*count, pe::directory::kMostEntries);
  }

  // Where a data directory's entry lies, from the image's start.
  std::uint64_t DirectoryEntry(int index) const {
    return optional + directories() + pe::directory::kEntrySize * index;
  }

  // A data directory's entry: zeros past the loader's count; nothing where the file ends before
  // the count or the entry.
  std::optional<Directory> DataDirectory(int index) const {
    const auto count = DirectoryCount();
    if (!count) return std::nullopt;
    if (static_cast<std::uint64_t>(index) >= *count) return Directory{};
    const auto address = window.Field(DirectoryEntry(index) + pe::directory::kAddress, 4);
    const auto size = window.Field(DirectoryEntry(index) + pe::directory::kSize, 4);
    if (!address || !size) return std::nullopt;
    return Directory{*address, *size};
  }

  // The section table's first entry.
  std::uint64_t sections() const { return optional + optional_size; }
};

// What the data directories tell of a PE image that the later steps build on.
struct PeDirectories {
  std::optional<Directory> imports;
};

// The parts of a PE image's extent, from its start, settled once the headers after it are
// known (SettleExtents).
struct ExtentParts {
  bool sized = false;                        // the section table was read whole
  std::uint64_t available = 0;               // bytes of the file from the image's start
  std::uint64_t loaded_end = 0;              // where the bytes the loader reads end
  std::optional<std::uint64_t> symbols_end;  // the COFF string table's end, when plausibly its own
  // The certificate table, where its entry points past SizeOfHeaders: all but whose it is.
  std::optional<CertificateTable> certificate;
};

// One section as the loader maps it: its RVAs and the bytes of the file behind them.
struct MappedSection {
  std::uint64_t address = 0;      // VirtualAddress
  std::uint64_t span = 0;         // the RVAs it covers
  std::uint64_t file_start = 0;   // from the image's start
  std::uint64_t file_length = 0;  // 0: no raw data, zeros only
};

// Reads the facts of one image at a time, each from the window of bytes at its header, in the
// steps of its format: the DOS header, then for PE its class, its data directories, its
// sections, its symbols and its kind, each a step of its own.
class HeaderReader {
 public:
  HeaderReader(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory)
      : file_(file),
        file_length_(file_length),
        buffer_(file, file_length, in_memory),
        table_budget_(file_length) {}

  SystemError Read(std::uint64_t offset, ImageFacts* facts, ExtentParts* parts) {
    facts->offset = offset;
    Window window(nullptr, 0);
    if (SystemError error = buffer_.View(offset, &window); error.failed()) return error;
    available_ = offset < file_length_ ? file_length_ - offset : 0;
    // A file that shrank since its length was taken ends where the window does.
    if (window.size() < std::min<std::uint64_t>(available_, kFactsWindow)) {
      available_ = window.size();
    }
    parts->available = available_;
    if (!window.Has(0, pe::kDosHeaderSize) || window.Read(pe::kDosMagic, 2) != pe::kDosMagicValue) {
      facts->truncated = !window.Has(0, pe::kDosHeaderSize);
      return {};
    }
    const std::uint64_t header = window.Read(pe::kNewHeaderOffset, 4);
    if (!window.Has(header, pe::kSignatureSize)) {
      facts->truncated = header >= available_;
      return {};
    }
    if (window.Read(header, 4) == pe::kPeSignature) {
      return ReadPe(window, header, offset, facts, parts);
    }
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
                     ImageFacts* facts, ExtentParts* parts) {
    const std::optional<PeHeaders> pe = ClassifyPe(window, header, facts);
    if (!pe) return {};
    const PeDirectories directories = ReadDirectories(*pe, facts);
    ReadCertificateTable(*pe, facts, parts);
    if (SystemError error = ReadSections(*pe, offset, facts, parts); error.failed()) return error;
    if (SystemError error = ReadSymbols(*pe, offset, facts, parts); error.failed()) return error;
    return ReadKind(*pe, directories, offset, facts);
  }

  // Which PE it is: format, machine, time stamp, subsystem, and its kind but for a driver (the
  // last step). Nothing when the optional header's magic is cut off or unknown: the
  // signature's bytes are then the facts. SizeOfOptionalHeader plays no part: the loader takes
  // the format from the magic.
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
    if (magic != pe::optional_header::kPe32Magic && magic != pe::optional_header::kPe32PlusMagic) {
      facts->signature = Hex(window, header);
      return std::nullopt;
    }
    pe.optional_size = window.Read(pe.coff + pe::coff::kSizeOfOptionalHeader, 2);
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
    } else {
      facts->kind = dll ? ImageKind::kDll : ImageKind::kExe;
    }
    return pe;
  }

  // What the data directories say: whether it is .NET (the CLR header's entry); where the
  // imports are, for the kind.
  static PeDirectories ReadDirectories(const PeHeaders& pe, ImageFacts* facts) {
    PeDirectories found;
    if (const auto clr = pe.DataDirectory(pe::directory::kClr)) {
      facts->dotnet = clr->address != 0 && clr->size != 0;
    }
    found.imports = pe.DataDirectory(pe::directory::kImport);
    return found;
  }

  // Whether a certificate table is there, where it lies, the places of the fields a signature's
  // digest leaves out, and what makes it one no signature can be in; whose it is waits for the
  // image's extent (SettleExtents). Its address is a file offset; one below SizeOfHeaders is
  // nothing Windows reads.
  void ReadCertificateTable(const PeHeaders& pe, ImageFacts* facts, ExtentParts* parts) const {
    const auto entry = pe.DataDirectory(pe::directory::kCertificate);
    const auto headers_size = pe.OptionalField(pe::optional_header::kSizeOfHeaders, 4);
    if (!entry || !headers_size) return;
    facts->is_signed = entry->address != 0 && entry->size != 0 && entry->address >= *headers_size;
    if (!*facts->is_signed) return;
    CertificateTable table;
    table.offset = facts->offset + entry->address;
    table.size = entry->size;
    table.covered_begin = facts->offset;
    table.covered_end = table.offset + table.size;
    table.checksum_offset = facts->offset + pe.optional + pe::optional_header::kCheckSum;
    const std::uint64_t directory = pe.DirectoryEntry(pe::directory::kCertificate);
    table.directory_offset = facts->offset + directory;
    // The section table and the fields the digest leaves out are headers whatever
    // SizeOfHeaders says.
    const std::uint64_t section_table_end =
        pe.sections() +
        pe.window.Read(pe.coff + pe::coff::kNumberOfSections, 2) * pe::section::kEntrySize;
    const std::uint64_t headers_end = std::max(
        {std::uint64_t{*headers_size}, section_table_end, directory + pe::directory::kEntrySize});
    if (entry->address < headers_end) {
      table.fault = CertificateFault::kInsideHeaders;
    } else if (entry->address >= available_) {
      table.fault = CertificateFault::kPastEnd;
    } else if (entry->address % pe::kCertificateAlignment != 0) {
      table.fault = CertificateFault::kUnaligned;
    } else if (entry->address + entry->size > available_) {
      table.fault = CertificateFault::kCutShort;
    }
    parts->certificate = table;
  }

  // The bytes the loader reads: the headers, the section table and each section's raw data,
  // and whether the file holds enough of them for it. All 64-bit sums of 32-bit fields.
  //
  // The rules, as Windows applies them (corkami's PE notes, "the reality of the loader") and
  // as Wine's loader codes them (dlls/ntdll/unix/virtual.c, map_image_into_view):
  // - a section's raw data is read from its PointerToRawData rounded down to a 512-byte sector
  //   ("regardless of OptionalHeader.FileAlignment"), no more of it than its virtual size
  //   (SizeOfRawData where that is 0) rounded up to SectionAlignment: "if a section is
  //   physically bigger than virtually, then its physical size is replaced by its virtual size";
  // - a section without raw data (SizeOfRawData or PointerToRawData 0) reads nothing;
  // - with SectionAlignment below a page the file is mapped as it lies, no rounding;
  // - the loader reads whole sectors and fills what the file lacks with zeros, so a section may
  //   end within the sector the file ends in; one that starts at or past the end of the file,
  //   or ends past that sector, fails the load ("file probably truncated"): truncated;
  // - the headers are mapped from the file, no more of them than it holds (Wine:
  //   header_size = min(header_size, st_size)), whatever SizeOfHeaders says; the section table
  //   itself must be there whole.
  SystemError ReadSections(const PeHeaders& pe, std::uint64_t offset, ImageFacts* facts,
                           ExtentParts* parts) {
    const Window& window = pe.window;
    mapped_ = false;
    sections_.clear();
    const std::uint64_t count = window.Read(pe.coff + pe::coff::kNumberOfSections, 2);
    const std::uint64_t table = pe.sections();
    const std::uint64_t table_end = table + count * pe::section::kEntrySize;
    if (count > 0 && table_end > available_) {
      facts->truncated = true;  // the file ends inside the section table
      return {};
    }
    headers_mapped_ = std::min<std::uint64_t>(
        pe.OptionalField(pe::optional_header::kSizeOfHeaders, 4).value_or(0), available_);
    const std::uint64_t fields_end = pe.optional + pe.directories() +
                                     pe::directory::kEntrySize * pe.DirectoryCount().value_or(0);
    std::uint64_t end = std::max(headers_mapped_, std::min(fields_end, available_));
    if (count > 0) end = std::max(end, table_end);

    const std::uint64_t section_alignment =
        pe.OptionalField(pe::optional_header::kSectionAlignment, 4).value_or(0);
    // A SectionAlignment that is no power of two fails the load; the facts take a page.
    flat_ = PowerOfTwo(section_alignment) && section_alignment < pe::kPageSize;
    const std::uint64_t alignment =
        PowerOfTwo(section_alignment) ? section_alignment : pe::kPageSize;

    // The entries that do not fit in the window are read in steps, within the file's budget.
    std::uint64_t first_outside = count;
    if (table_end > window.size()) {
      first_outside =
          table >= window.size() ? 0 : (window.size() - table) / pe::section::kEntrySize;
      const std::uint64_t outside = table_end - (table + first_outside * pe::section::kEntrySize);
      if (outside > table_budget_) return {};
      table_budget_ -= outside;
    }
    step_.clear();
    std::uint64_t step_start = 0;
    bool truncated = false;
    bool ascending = true;
    sections_.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t at = table + k * pe::section::kEntrySize;
      const std::uint8_t* entry = nullptr;
      if (k < first_outside) {
        entry = window.At(at);
      } else {
        if (step_.empty() || at + pe::section::kEntrySize > step_start + step_.size()) {
          step_.resize(
              static_cast<std::size_t>(std::min<std::uint64_t>(kSectionTableStep, table_end - at)));
          std::size_t got = 0;
          if (SystemError error = file_.ReadAt(offset + at, step_.data(), step_.size(), &got);
              error.failed()) {
            return error;
          }
          if (got < step_.size()) return {};  // the file has become shorter: no size
          step_start = at;
        }
        entry = step_.data() + (at - step_start);
      }
      const std::uint64_t virtual_size = LittleEndian(entry + pe::section::kVirtualSize, 4);
      const std::uint64_t raw_size = LittleEndian(entry + pe::section::kSizeOfRawData, 4);
      const std::uint64_t pointer = LittleEndian(entry + pe::section::kPointerToRawData, 4);
      MappedSection mapped;
      mapped.address = LittleEndian(entry + pe::section::kVirtualAddress, 4);
      mapped.span = AlignUp(virtual_size != 0 ? virtual_size : raw_size, alignment);
      if (raw_size != 0 && pointer != 0) {
        mapped.file_start = flat_ ? pointer : pointer / pe::kSectorSize * pe::kSectorSize;
        mapped.file_length = std::min(pointer - mapped.file_start + raw_size, mapped.span);
        const std::uint64_t data_end = mapped.file_start + mapped.file_length;
        end = std::max(end, data_end);
        if (pointer >= available_ || data_end > AlignUp(available_, pe::kSectorSize)) {
          truncated = true;
        }
      }
      if (!sections_.empty() && mapped.address < sections_.back().address + sections_.back().span) {
        ascending = false;
      }
      sections_.push_back(mapped);
    }
    // The loader takes sections in ascending order of address, each after the last (corkami:
    // "sections CAN NOT be in a different virtual order"); only then are addresses looked up.
    mapped_ = ascending;
    facts->truncated = truncated;
    parts->sized = true;
    parts->loaded_end = end;
    return {};
  }

  // The COFF symbol and string tables, which the loader ignores. GNU linkers write them right
  // after the sections (all 704 images with one among Wine's, NSIS's, mingw-w64's and our own
  // builds on Debian 12 begin there), so only there, wholly within the file and with a string
  // table of at least its 4-byte length, are they the image's own.
  SystemError ReadSymbols(const PeHeaders& pe, std::uint64_t offset, const ImageFacts* facts,
                          ExtentParts* parts) {
    if (!parts->sized || facts->truncated) return {};
    const Window& window = pe.window;
    const std::uint64_t symbols = window.Read(pe.coff + pe::coff::kPointerToSymbolTable, 4);
    if (symbols == 0 || symbols != parts->loaded_end) return {};
    const std::uint64_t strings =
        symbols + window.Read(pe.coff + pe::coff::kNumberOfSymbols, 4) * pe::coff::kSymbolSize;
    if (strings + 4 > available_) return {};
    std::uint8_t length[4];
    if (SystemError error = ReadSmall(window, offset, strings, length, 4); error.failed()) {
      return error;
    }
    const std::uint64_t size = std::max<std::uint64_t>(4, LittleEndian(length, 4));
    if (strings + size <= available_) parts->symbols_end = strings + size;
    return {};
  }

  // A driver: an image that imports from the kernel, or one of the native subsystem with the
  // WDM flag. Wine's .sys files are DLLs that import ntoskrnl.exe; a native program such as
  // a session manager imports only ntdll.dll.
  SystemError ReadKind(const PeHeaders& pe, const PeDirectories& directories, std::uint64_t offset,
                       ImageFacts* facts) {
    if (!facts->kind || *facts->kind == ImageKind::kEfi) return {};
    const auto flags = pe.OptionalField(pe::optional_header::kDllCharacteristics, 2);
    bool driver = facts->subsystem == 1 && flags && (*flags & pe::optional_header::kWdmDriverFlag);
    if (!driver && directories.imports && directories.imports->address != 0) {
      if (SystemError error =
              ImportsKernel(pe.window, offset, directories.imports->address, &driver);
          error.failed()) {
        return error;
      }
    }
    if (driver) facts->kind = ImageKind::kDriver;
    return {};
  }

  // Whether one of the first kMostImports import descriptors names ntoskrnl.exe (any case), as
  // the loader walks them: up to one whose Name is 0.
  SystemError ImportsKernel(const Window& window, std::uint64_t offset, std::uint64_t address,
                            bool* kernel) {
    *kernel = false;
    std::uint64_t at = 0;
    std::uint64_t mapped = 0;
    if (!MapAddress(address, &at, &mapped)) return {};
    std::uint8_t descriptors[kMostImports * pe::import::kDescriptorSize];
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMostImports, mapped / pe::import::kDescriptorSize));
    if (SystemError error =
            ReadSmall(window, offset, at, descriptors, count * pe::import::kDescriptorSize);
        error.failed()) {
      return error;
    }
    static const char kKernel[kImportNameRead + 1] = "ntoskrnl.exe";
    for (std::size_t k = 0; k < count && !*kernel; ++k) {
      const std::uint64_t name =
          LittleEndian(descriptors + k * pe::import::kDescriptorSize + pe::import::kName, 4);
      if (name == 0) break;
      std::uint64_t name_at = 0;
      if (!MapAddress(name, &name_at, &mapped) || mapped < kImportNameRead) continue;
      std::uint8_t text[kImportNameRead];
      if (SystemError error = ReadSmall(window, offset, name_at, text, kImportNameRead);
          error.failed()) {
        return error;
      }
      *kernel = std::equal(text, text + kImportNameRead, kKernel, [](std::uint8_t a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == static_cast<std::uint8_t>(b);
      });
    }
    return {};
  }

  // Where an RVA's bytes lie in the file (from the image's start) and how many of them follow
  // there: in a section's raw data, or in the headers; false where it is only zeros or nowhere.
  bool MapAddress(std::uint64_t address, std::uint64_t* at, std::uint64_t* mapped) const {
    *at = 0;
    *mapped = 0;
    if (!mapped_) return false;
    std::uint64_t length = 0;
    if (flat_) {
      *at = address;
      length = address < available_ ? available_ - address : 0;
    } else {
      // The last section that begins at or before the address: the only one that can hold it.
      const auto after =
          std::upper_bound(sections_.begin(), sections_.end(), address,
                           [](std::uint64_t at, const MappedSection& s) { return at < s.address; });
      const MappedSection* section = after == sections_.begin() ? nullptr : &*(after - 1);
      if (section != nullptr && address - section->address < section->span) {
        const std::uint64_t into = address - section->address;
        *at = section->file_start + into;
        length = into < section->file_length ? section->file_length - into : 0;
      } else if (address < headers_mapped_) {
        *at = address;
        length = headers_mapped_ - address;
      }
    }
    length = *at < available_ ? std::min(length, available_ - *at) : 0;
    *mapped = length;
    return length > 0;
  }

  // n bytes at (from the image's start), all within the file: from the window where it holds
  // them, else read.
  SystemError ReadSmall(const Window& window, std::uint64_t offset, std::uint64_t at,
                        std::uint8_t* out, std::size_t n) {
    if (n == 0) return {};
    if (window.Has(at, n)) {
      std::copy(window.At(at), window.At(at) + n, out);
      return {};
    }
    std::size_t got = 0;
    if (SystemError error = file_.ReadAt(offset + at, out, n, &got); error.failed()) return error;
    if (got < n) std::fill(out + got, out + n, std::uint8_t{0});
    return {};
  }

  ReadableFile& file_;
  std::uint64_t file_length_;
  SlidingBuffer buffer_;
  std::uint64_t available_ = 0;     // bytes of the file from the header being read
  std::uint64_t table_budget_ = 0;  // section-table bytes still to be read outside windows
  std::vector<std::uint8_t> step_;  // a step of a long section table
  // The image being read, once its section table is: how the loader maps it.
  bool mapped_ = false;
  bool flat_ = false;
  std::uint64_t headers_mapped_ = 0;
  std::vector<MappedSection> sections_;
};

// Whose a certificate table is where its place alone says: inside the headers, or past the end
// of the file; nothing otherwise.
std::optional<CertificateOwner> OwnerByPlace(const CertificateTable& table) {
  if (table.fault == CertificateFault::kInsideHeaders) return CertificateOwner::kHeaders;
  if (table.fault == CertificateFault::kPastEnd) return CertificateOwner::kPastEnd;
  return std::nullopt;
}

// Whose a certificate table is, by where it lies from the image's start: inside its headers or
// past the end of the file, right after its extent (then the extent ends with the table),
// further on, or within it.
CertificateOwner OwnerOf(const CertificateTable& table, std::uint64_t image, std::uint64_t* end) {
  if (const auto owner = OwnerByPlace(table)) return *owner;
  const std::uint64_t address = table.offset - image;
  if (address == AlignUp(*end, pe::kCertificateAlignment)) {
    *end = address + table.size;
    return CertificateOwner::kImage;
  }
  return address >= *end ? CertificateOwner::kFile : CertificateOwner::kNeither;
}

// The extent of each PE image, now that the headers after it are known: a COFF symbol table
// that holds a later header is not the image's (the next image follows its sections), and a
// certificate table belongs to the image only when it follows the image's last byte. Without
// an extent, only a table whose place alone says whose it is has one.
void SettleExtents(std::vector<ImageFacts>& images, const std::vector<ExtentParts>& parts) {
  for (std::size_t i = 0; i < images.size(); ++i) {
    ImageFacts& image = images[i];
    const ExtentParts& part = parts[i];
    if (!part.sized) {
      if (const auto owner = part.certificate ? OwnerByPlace(*part.certificate) : std::nullopt) {
        image.certificate_table = part.certificate;
        image.certificate_table->owner = *owner;
      }
      continue;
    }
    std::uint64_t end = part.loaded_end;
    if (part.symbols_end) {
      const auto next = std::lower_bound(
          images.begin() + static_cast<std::ptrdiff_t>(i) + 1, images.end(), image.offset + end,
          [](const ImageFacts& later, std::uint64_t at) { return later.offset < at; });
      if (next == images.end() || next->offset >= image.offset + *part.symbols_end) {
        end = *part.symbols_end;
      }
    }
    if (part.certificate) {
      image.certificate_table = part.certificate;
      image.certificate_table->owner = OwnerOf(*part.certificate, image.offset, &end);
    }
    image.size = image.truncated ? end : std::min(end, part.available);
  }
}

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

// With in_memory, the file's bytes are all there (SlidingBuffer).
SystemError ReadFacts(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory,
                      std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts) {
  facts->clear();
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  HeaderReader reader(file, file_length, in_memory);
  std::vector<ImageFacts> images(offsets.size());
  std::vector<ExtentParts> parts(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (SystemError error = reader.Read(offsets[i], &images[i], &parts[i]); error.failed()) {
      return error;
    }
  }
  SettleExtents(images, parts);
  PlaceImages(file_length, images);
  *facts = std::move(images);
  return {};
}

}  // namespace

SystemError ReadImageFacts(ReadableFile& file, std::uint64_t file_length,
                           std::vector<std::uint64_t> offsets, std::vector<ImageFacts>* facts) {
  return ReadFacts(file, file_length, nullptr, std::move(offsets), facts);
}

SystemError ReadImageFactsInMemory(const std::uint8_t* bytes, std::uint64_t length,
                                   std::vector<std::uint64_t> offsets,
                                   std::vector<ImageFacts>* facts) {
  BytesFile file(bytes, length);
  return ReadFacts(file, length, bytes, std::move(offsets), facts);
}

}  // namespace veridune
