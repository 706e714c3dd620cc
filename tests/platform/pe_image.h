// Reads what the Windows loader needs to know from a PE image's headers, and says which of
// the protections we build every executable with it lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veridune::testing {

inline constexpr std::uint16_t kFileRelocsStripped = 0x0001;
inline constexpr std::uint16_t kHighEntropyVa = 0x0020;
inline constexpr std::uint16_t kDynamicBase = 0x0040;
inline constexpr std::uint16_t kNxCompat = 0x0100;
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

struct PeDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

struct PeSection {
  std::string name;
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t characteristics = 0;
};

struct PeImage {
  bool pe32_plus = false;  // a 64-bit image
  std::uint16_t file_characteristics = 0;
  std::uint16_t dll_characteristics = 0;
  std::vector<PeDirectory> directories;
  std::vector<PeSection> sections;
  std::vector<std::string> imported_dlls;  // loaded by name before the program's first line
};

// The image's headers, or nothing (with *error saying why) when the bytes hold no PE image or
// end inside its headers.
std::optional<PeImage> ReadPeImage(const std::vector<std::uint8_t>& bytes, std::string* error);

// Each protection the image lacks, in words; empty when it has them all: a 64-bit image that
// the loader may place anywhere (ASLR with high-entropy addresses, backed by a table of base
// relocations that lies in a section), whose data is never executable (DEP), and with no
// section both writable and executable; and which imports no DLL that the loader would look
// for beside it, since those are loaded before RestrictDllLoading can run.
std::vector<std::string> MissingProtections(const PeImage& image);

}  // namespace veridune::testing
