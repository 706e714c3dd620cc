// The facts reader's sections step: each section as the loader maps it, and where an RVA lies.
#include <algorithm>

#include "image/pe_reader.h"

namespace veridune::facts_reading {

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
SystemError HeaderReader::ReadSections(const PeHeaders& pe, std::uint64_t offset, ImageFacts* facts,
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
  const std::uint64_t fields_end =
      pe.optional + pe.directories() + pe::directory::kEntrySize * pe.DirectoryCount().value_or(0);
  std::uint64_t end = std::max(headers_mapped_, std::min(fields_end, available_));
  if (count > 0) end = std::max(end, table_end);

  const std::uint64_t section_alignment =
      pe.OptionalField(pe::optional_header::kSectionAlignment, 4).value_or(0);
  // A SectionAlignment that is no power of two fails the load; the facts take a page.
  flat_ = PowerOfTwo(section_alignment) && section_alignment < pe::kPageSize;
  const std::uint64_t alignment = PowerOfTwo(section_alignment) ? section_alignment : pe::kPageSize;

  // The entries that do not fit in the window are read in steps, within the file's budget.
  std::uint64_t first_outside = count;
  if (table_end > window.size()) {
    first_outside = table >= window.size() ? 0 : (window.size() - table) / pe::section::kEntrySize;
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

// Where an RVA's bytes lie in the file (from the image's start) and how many of them follow
// there: in a section's raw data, or in the headers; false where it is only zeros or nowhere.
bool HeaderReader::MapAddress(std::uint64_t address, std::uint64_t* at,
                              std::uint64_t* mapped) const {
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

}  // namespace veridune::facts_reading
