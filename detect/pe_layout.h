// Where the fields of an executable's headers lie: the DOS header, the PE signature, the COFF
// file header, the optional header (PE32 and PE32+), its data directories and the section
// table; and the few fields of an NE header we read. Offsets are in bytes from the start of
// the structure named; each reader bounds them by what it has read.
#pragma once

#include <cstdint>

namespace veridune::pe {

// The DOS header, at the image's first byte.
inline constexpr std::uint64_t kDosHeaderSize = 64;
inline constexpr std::uint64_t kDosMagic = 0;  // "MZ", 2 bytes
inline constexpr std::uint16_t kDosMagicValue = 0x5A4D;
inline constexpr std::uint64_t kNewHeaderOffset = 60;  // e_lfanew, 4 bytes: to the signature

// At e_lfanew from the image's start: the signature, then the COFF file header.
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kNeSignature = 0x454E;      // "NE"
inline constexpr std::uint64_t kSignatureSize = 4;

// The COFF file header, from its first byte.
namespace coff {
inline constexpr std::uint64_t kMachine = 0;                // 2 bytes
inline constexpr std::uint64_t kNumberOfSections = 2;       // 2 bytes
inline constexpr std::uint64_t kTimeDateStamp = 4;          // 4 bytes
inline constexpr std::uint64_t kPointerToSymbolTable = 8;   // 4 bytes, a file offset
inline constexpr std::uint64_t kNumberOfSymbols = 12;       // 4 bytes
inline constexpr std::uint64_t kSizeOfOptionalHeader = 16;  // 2 bytes
inline constexpr std::uint64_t kCharacteristics = 18;       // 2 bytes
inline constexpr std::uint64_t kSize = 20;                  // the optional header follows
inline constexpr std::uint16_t kDllFlag = 0x2000;           // IMAGE_FILE_DLL
inline constexpr std::uint64_t kSymbolSize = 18;            // one entry of the symbol table
}  // namespace coff

// The optional header, from its first byte; SizeOfOptionalHeader says how much of it there is.
namespace optional_header {
inline constexpr std::uint64_t kMagic = 0;  // 2 bytes
inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// Alike in PE32 and PE32+ from here to the stack sizes.
inline constexpr std::uint64_t kSectionAlignment = 32;  // 4 bytes
inline constexpr std::uint64_t kFileAlignment = 36;     // 4 bytes
inline constexpr std::uint64_t kSizeOfHeaders = 60;     // 4 bytes
inline constexpr std::uint64_t kCheckSum = 64;          // 4 bytes, left out of a signature's digest
inline constexpr std::uint64_t kSubsystem = 68;         // 2 bytes
inline constexpr std::uint64_t kDllCharacteristics = 70;  // 2 bytes
inline constexpr std::uint16_t kWdmDriverFlag = 0x2000;   // IMAGE_DLLCHARACTERISTICS_WDM_DRIVER
// Where the data directories begin; NumberOfRvaAndSizes (4 bytes) lies just before them.
inline constexpr std::uint64_t kPe32Directories = 96;
inline constexpr std::uint64_t kPe32PlusDirectories = 112;
inline constexpr std::uint64_t kNumberOfRvaAndSizesBefore = 4;
}  // namespace optional_header

// The data directories: entries of an address (4 bytes) and a size (4 bytes). The certificate
// table's address is a file offset; every other one is a relative virtual address.
namespace directory {
inline constexpr std::uint64_t kEntrySize = 8;
inline constexpr std::uint64_t kAddress = 0;
inline constexpr std::uint64_t kSize = 4;
inline constexpr std::uint32_t kMostEntries = 16;  // the loader reads no more
inline constexpr int kImport = 1;
inline constexpr int kCertificate = 4;
inline constexpr int kBaseRelocation = 5;
inline constexpr int kClr = 14;
}  // namespace directory

// One entry of the section table, which begins SizeOfOptionalHeader bytes after the optional
// header's first byte (inside the optional header when that is smaller than its fields).
namespace section {
inline constexpr std::uint64_t kName = 0;  // 8 bytes
inline constexpr std::uint64_t kVirtualSize = 8;
inline constexpr std::uint64_t kVirtualAddress = 12;
inline constexpr std::uint64_t kSizeOfRawData = 16;
inline constexpr std::uint64_t kPointerToRawData = 20;  // a file offset
inline constexpr std::uint64_t kCharacteristics = 36;
inline constexpr std::uint64_t kEntrySize = 40;
}  // namespace section

// How the loader maps an image: sections aligned to less than a page are mapped from the file
// as it lies; otherwise each section's raw data is read from its PointerToRawData rounded
// down to a sector, in whole sectors.
inline constexpr std::uint64_t kPageSize = 0x1000;
inline constexpr std::uint64_t kSectorSize = 0x200;

// One import descriptor; the import directory holds a run of them ending in one of zeros.
namespace import {
inline constexpr std::uint64_t kDescriptorSize = 20;
inline constexpr std::uint64_t kName = 12;  // 4 bytes, the RVA of the DLL's name
}  // namespace import

// A certificate table begins at an 8-byte boundary: signing pads the file to one first.
inline constexpr std::uint64_t kCertificateAlignment = 8;

// The NE header, from its signature.
namespace ne {
inline constexpr std::uint64_t kFlags = 0x0C;          // 2 bytes
inline constexpr std::uint16_t kLibraryFlag = 0x8000;  // a DLL
inline constexpr std::uint64_t kTargetSystem = 0x36;   // 1 byte
}  // namespace ne

}  // namespace veridune::pe
