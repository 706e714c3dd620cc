// One PE image's headers as the facts reader finds them in the window read at its start: where
// they lie, their fields at the loader's places, and what the reading hands on to the extent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "detect/pe_layout.h"
#include "image/facts_window.h"
#include "image/image_facts.h"

namespace veridune::facts_reading {

// A data directory's entry.
struct Directory {
  std::uint64_t address = 0;  // a file offset for the certificate table, else an RVA
  std::uint64_t size = 0;
};

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

inline bool PowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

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

}  // namespace veridune::facts_reading
