#include "image/pe_reader.h"

#include <algorithm>

#include "image/certificate_table.h"

namespace veridune::facts_reading {
namespace {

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

}  // namespace

SystemError HeaderReader::Read(std::uint64_t offset, ImageFacts* facts, ExtentParts* parts) {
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

void HeaderReader::ReadNe(const Window& window, std::uint64_t header, ImageFacts* facts) {
  facts->format = ImageFormat::kNe;
  if (const auto flags = window.Field(header + pe::ne::kFlags, 2)) {
    facts->kind = (*flags & pe::ne::kLibraryFlag) ? ImageKind::kDll : ImageKind::kExe;
  }
  if (const auto target = window.Field(header + pe::ne::kTargetSystem, 1)) {
    facts->subsystem = static_cast<std::uint16_t>(*target);
  }
}

SystemError HeaderReader::ReadPe(const Window& window, std::uint64_t header, std::uint64_t offset,
                                 ImageFacts* facts, ExtentParts* parts) {
  const std::optional<PeHeaders> pe = ClassifyPe(window, header, facts);
  if (!pe) return {};
  const PeDirectories directories = ReadDirectories(*pe, facts);
  parts->certificate = ReadCertificateTable(*pe, available_, facts);
  if (SystemError error = ReadSections(*pe, offset, facts, parts); error.failed()) return error;
  if (SystemError error = ReadSymbols(*pe, offset, facts, parts); error.failed()) return error;
  return ReadKind(*pe, directories, offset, facts);
}

// Which PE it is: format, machine, time stamp, subsystem, and its kind but for a driver (the
// last step). Nothing when the optional header's magic is cut off or unknown: the
// signature's bytes are then the facts. SizeOfOptionalHeader plays no part: the loader takes
// the format from the magic.
std::optional<PeHeaders> HeaderReader::ClassifyPe(const Window& window, std::uint64_t header,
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
  const bool dll = (window.Read(pe.coff + pe::coff::kCharacteristics, 2) & pe::coff::kDllFlag) != 0;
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
PeDirectories HeaderReader::ReadDirectories(const PeHeaders& pe, ImageFacts* facts) {
  PeDirectories found;
  if (const auto clr = pe.DataDirectory(pe::directory::kClr)) {
    facts->dotnet = clr->address != 0 && clr->size != 0;
  }
  found.imports = pe.DataDirectory(pe::directory::kImport);
  return found;
}

// The COFF symbol and string tables, which the loader ignores. GNU linkers write them right
// after the sections (all 704 images with one among Wine's, NSIS's, mingw-w64's and our own
// builds on Debian 12 begin there), so only there, wholly within the file and with a string
// table of at least its 4-byte length, are they the image's own.
SystemError HeaderReader::ReadSymbols(const PeHeaders& pe, std::uint64_t offset,
                                      const ImageFacts* facts, ExtentParts* parts) {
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
SystemError HeaderReader::ReadKind(const PeHeaders& pe, const PeDirectories& directories,
                                   std::uint64_t offset, ImageFacts* facts) {
  if (!facts->kind || *facts->kind == ImageKind::kEfi) return {};
  const auto flags = pe.OptionalField(pe::optional_header::kDllCharacteristics, 2);
  bool driver = facts->subsystem == 1 && flags && (*flags & pe::optional_header::kWdmDriverFlag);
  if (!driver && directories.imports && directories.imports->address != 0) {
    if (SystemError error = ImportsKernel(pe.window, offset, directories.imports->address, &driver);
        error.failed()) {
      return error;
    }
  }
  if (driver) facts->kind = ImageKind::kDriver;
  return {};
}

// Whether one of the first kMostImports import descriptors names ntoskrnl.exe (any case), as
// the loader walks them: up to one whose Name is 0.
SystemError HeaderReader::ImportsKernel(const Window& window, std::uint64_t offset,
                                        std::uint64_t address, bool* kernel) {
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

// n bytes at (from the image's start), all within the file: from the window where it holds
// them, else read.
SystemError HeaderReader::ReadSmall(const Window& window, std::uint64_t offset, std::uint64_t at,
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

}  // namespace veridune::facts_reading
