// The facts reader's steps for one image at a time (image/image_facts.h): the DOS header, then
// for PE its class, its data directories, its certificate table (image/certificate_table.h),
// its sections as the loader maps them (pe_sections.cpp), its symbols and its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/facts_window.h"
#include "image/image_facts.h"
#include "image/pe_headers.h"

namespace veridune::facts_reading {

// What the data directories tell of a PE image that the later steps build on.
struct PeDirectories {
  std::optional<Directory> imports;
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
// certificate table, its sections, its symbols and its kind, each a step of its own.
class HeaderReader {
 public:
  HeaderReader(ReadableFile& file, std::uint64_t file_length, const std::uint8_t* in_memory)
      : file_(file),
        file_length_(file_length),
        buffer_(file, file_length, in_memory),
        table_budget_(file_length) {}

  // The facts of the image whose header is at offset, with what its extent is made of.
  SystemError Read(std::uint64_t offset, ImageFacts* facts, ExtentParts* parts);

 private:
  static void ReadNe(const Window& window, std::uint64_t header, ImageFacts* facts);
  SystemError ReadPe(const Window& window, std::uint64_t header, std::uint64_t offset,
                     ImageFacts* facts, ExtentParts* parts);
  std::optional<PeHeaders> ClassifyPe(const Window& window, std::uint64_t header,
                                      ImageFacts* facts) const;
  static PeDirectories ReadDirectories(const PeHeaders& pe, ImageFacts* facts);
  SystemError ReadSections(const PeHeaders& pe, std::uint64_t offset, ImageFacts* facts,
                           ExtentParts* parts);
  SystemError ReadSymbols(const PeHeaders& pe, std::uint64_t offset, const ImageFacts* facts,
                          ExtentParts* parts);
  SystemError ReadKind(const PeHeaders& pe, const PeDirectories& directories, std::uint64_t offset,
                       ImageFacts* facts);
  SystemError ImportsKernel(const Window& window, std::uint64_t offset, std::uint64_t address,
                            bool* kernel);
  bool MapAddress(std::uint64_t address, std::uint64_t* at, std::uint64_t* mapped) const;
  SystemError ReadSmall(const Window& window, std::uint64_t offset, std::uint64_t at,
                        std::uint8_t* out, std::size_t n);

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

}  // namespace veridune::facts_reading
