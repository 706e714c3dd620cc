// The image facts reader on any bytes and any offsets: no crash, no read outside the file or
// beyond its window, and facts that agree with one another.
//
// Input, little-endian:
//   byte 0       bits 0-2: the number n of offsets given; bit 3: also every M Z in the file
//   n x 4 bytes  offsets, each taken modulo the file's length + 100
//   the rest     the file's bytes, where F5 5F lo hi stands for 16 x (lo + 256 hi) zero bytes
#include <algorithm>
#include <map>
#include <set>

#include "fuzz/fuzz_target.h"
#include "image/image_facts.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

namespace veridune::fuzz {
namespace {

using testing::Bytes;

constexpr std::size_t kMaxFile = 3 << 20;  // room for a section table of 65,535 entries

std::string Encode(const std::vector<std::uint32_t>& offsets, bool every_mz, const Bytes& file) {
  std::string input(1, static_cast<char>(offsets.size() | (every_mz ? 8 : 0)));
  for (const std::uint32_t offset : offsets) {
    for (int k = 0; k < 4; ++k) input += static_cast<char>(offset >> (8 * k));
  }
  return input + EncodeGaps(file);
}

// Zeros from keep on, so that the seed stays small once encoded.
Bytes Quiet(Bytes bytes, std::size_t keep) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(keep, bytes.size())), bytes.end(),
            0);
  return bytes;
}

}  // namespace

std::vector<std::string> Seeds() {
  using testing::CraftedPe;
  CraftedPe exe;
  exe.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  exe.symbols = 0x1000;
  exe.symbol_count = 2;
  exe.certificate_offset = 0x1100;
  exe.certificate_size = 0x40;
  CraftedPe dll = exe;
  dll.pe32_plus = false;
  dll.characteristics = 0x2102;
  dll.clr_address = 0x2000;
  dll.clr_size = 0x48;
  CraftedPe many = exe;
  many.section_count = 65535;
  CraftedPe short_optional = exe;
  short_optional.optional_size = 64;
  // The loader's classes: no optional header at all, a PE header inside the DOS header with
  // alignments of 4, maximal and unaligned section fields, sections without raw data, a
  // driver that imports the kernel, a certificate table of the file signed as a whole.
  CraftedPe tiny;
  tiny.optional_size = 0;
  tiny.headers_size = 0x7FFFFFFF;
  CraftedPe folded;
  folded.pe_offset = 4;
  folded.section_alignment = 4;
  folded.file_alignment = 4;
  folded.sections = {{0x200, 0x100, 0x100, 0x200}};
  CraftedPe maximal;
  maximal.sections = {
      {0x401, 0xFFFFFFFF, 0x800, 0x1000}, {0x1FF, 0x200, 0, 0x2000}, {0, 0x800, 0x1000, 0x3000}};
  CraftedPe driver;
  driver.sections = {{0x400, 0x200, 0x200, 0x2000}};
  driver.import_address = 0x2000;
  driver.import_size = 40;
  CraftedPe signed_whole = exe;
  signed_whole.symbols = 0;
  signed_whole.certificate_offset = 0x2000;
  signed_whole.certificate_size = 0x80;
  const Bytes first = Quiet(testing::BuildPe(exe, 0x1200), 0x300);
  Bytes nested = Quiet(testing::BuildPe(exe, 0x1200), 0x300);
  const Bytes inner = Quiet(testing::BuildPe(dll, 0x400), 0x300);
  std::copy(inner.begin(), inner.end(), nested.begin() + 0x800);
  Bytes imports = Quiet(testing::BuildPe(driver, 0x600), 0x300);
  testing::PutLe(imports, 0x400 + 12, 0x2000 + 0x40, 4);
  const char kKernel[] = "ntoskrnl.exe";
  std::copy(kKernel, kKernel + sizeof kKernel, imports.begin() + 0x440);
  const Bytes joined = testing::Concat(Quiet(testing::BuildPe(signed_whole, 0x1000), 0x300),
                                       Quiet(testing::BuildPe(exe, 0x1080), 0x300));
  return {
      Encode({0}, false, first),
      Encode({}, true, testing::Concat(nested, Quiet(testing::BuildNe(0x8000, 2, 0x200), 0xC0))),
      Encode({0, 0x800, 0x7FF}, false, nested),
      Encode({0}, false, Quiet(testing::BuildPe(many, 0x290000), 0x300)),
      Encode({0}, false, Quiet(testing::BuildPe(short_optional, 0x1000), 0x200)),
      Encode({3, 0}, true, testing::Image(0x90, 0x80, {'L', 'E', 1, 2})),
      Encode({0}, false, Quiet(testing::BuildPe(tiny, 0x180), 0x180)),
      Encode({0}, false, Quiet(testing::BuildPe(folded, 0x300), 0x200)),
      Encode({0}, false, Quiet(testing::BuildPe(maximal, 0x1800), 0x300)),
      Encode({0}, false, imports),
      Encode({}, true, joined),
  };
}

}  // namespace veridune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridune;
  using namespace veridune::fuzz;
  InputReader input(data, size);
  const std::uint8_t flags = input.Byte();
  std::vector<std::uint32_t> given(flags & 7);
  for (std::uint32_t& offset : given) offset = input.U32();
  static testing::MemoryFileSystem memory;
  const NativeString path = VERIDUNE_NATIVE("examined.bin");
  testing::MemoryFile& stored = memory.files[path];
  ExpandGaps(input.rest(), input.rest_size(), kMaxFile, stored.bytes);
  memory.reads.clear();
  const std::uint64_t length = stored.bytes.size();
  std::vector<std::uint64_t> offsets;
  for (const std::uint32_t offset : given) offsets.push_back(offset % (length + 100));
  if (flags & 8) {
    // In the uninstrumented support library: a per-byte loop here, over files of megabytes,
    // took most of every run.
    const std::vector<std::uint64_t> every_mz = testing::EveryMzOffset(stored.bytes);
    offsets.insert(offsets.end(), every_mz.begin(), every_mz.end());
  }

  std::unique_ptr<ReadableFile> file;
  Check(memory.OpenForReading(path, &file).ok(), "cannot open the file in memory");
  std::vector<ImageFacts> facts;
  Check(ReadImageFacts(*file, length, offsets, &facts).ok(), "a read in memory failed");
  std::vector<ImageFacts> viewed;
  Check(
      ReadImageFactsInMemory(stored.bytes.data(), length, offsets, &viewed).ok() && viewed == facts,
      "the facts differ when the bytes are viewed in memory");

  std::uint64_t read = 0;
  for (const testing::ReadRecord& record : memory.reads) {
    Check(record.offset + record.size <= length, "a read past the end of the file");
    read += record.size;
  }
  const std::set<std::uint64_t> distinct(offsets.begin(), offsets.end());
  // Besides the windows and the few small reads, section tables longer than the window: at
  // most the file's length in all.
  Check(read <= distinct.size() * (kFactsWindow + kFactsSmallReads) + length,
        "more read than the window and the tables allow");
  Check(read <= 2 * length + kFactsSmallReads * distinct.size(),
        "bytes of the file read more than once, and once more for section tables");
  Check(facts.size() == distinct.size(), "not one image for each distinct offset");

  std::map<std::uint64_t, std::uint64_t> claimed;  // offset -> where its extent ends
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const ImageFacts& image = facts[i];
    Check(i == 0 || facts[i - 1].offset < image.offset, "images not in offset order");
    const std::uint64_t next = i + 1 < facts.size() ? facts[i + 1].offset : length;
    Check(image.end <= length, "an image ends past the end of the file");
    Check(image.offset >= length || image.offset <= image.end, "an image ends before it begins");
    if (image.size) {
      const std::uint64_t extent = image.offset + *image.size;
      Check(image.truncated == (extent > length), "truncated disagrees with the size");
      Check(image.end == std::min(extent, length), "the bytes do not run to the size");
      Check(image.overlay.has_value(), "a sized image without an overlay");
      claimed[image.offset] = extent;
    } else {
      Check(image.end == std::min(next, length), "an unsized image does not run to the next");
      Check(!image.overlay, "an overlay without a size");
      claimed[image.offset] = next;
    }
    if (image.overlay) {
      Check(image.end + *image.overlay <= length, "the overlay runs past the end of the file");
      Check(!image.truncated || *image.overlay == 0, "a truncated image with an overlay");
    }
    const bool pe = image.format == ImageFormat::kPe32 || image.format == ImageFormat::kPe32Plus;
    Check(pe == image.machine.has_value() && pe == image.timestamp.has_value(),
          "PE facts on an image that is no PE, or missing on one that is");
    Check(image.kind != ImageKind::kDriver || pe, "a driver that is no PE");
    // Whose a table is needs the image's end, unless its place alone says: an image without a
    // size has one only inside its headers or past the end of the file.
    const bool by_place =
        image.certificate_table && (image.certificate_table->owner == CertificateOwner::kHeaders ||
                                    image.certificate_table->owner == CertificateOwner::kPastEnd);
    Check(image.certificate_table.has_value() ==
              (image.is_signed.value_or(false) && (image.size.has_value() || by_place)),
          "a certificate table without signed or a size, or a signed image without one");
    if (const auto& table = image.certificate_table) {
      Check((table->owner == CertificateOwner::kPastEnd) ==
                (table->offset >= length && table->fault != CertificateFault::kInsideHeaders),
            "a table past the end of the file not said to lie there, or the reverse");
      Check((table->owner == CertificateOwner::kHeaders) ==
                (table->fault == CertificateFault::kInsideHeaders),
            "a table inside the headers without that fault, or the reverse");
      Check(table->fault != CertificateFault::kCutShort ||
                (table->offset < length && table->covered_end > length),
            "a table said to be cut short that the file holds whole");
      Check(table->offset > image.offset && table->covered_begin == image.offset &&
                table->covered_end == table->offset + table->size,
            "a certificate table before its image, or covering other than the image to its end");
      Check(table->checksum_offset > image.offset && table->directory_offset > image.offset,
            "the signature's fields before their image");
      if (table->owner == CertificateOwner::kImage && image.size && !image.truncated) {
        Check(image.end == std::min(table->covered_end, length),
              "an image that does not end with its own certificate table");
      }
      if (table->owner == CertificateOwner::kFile && image.size) {
        Check(table->offset >= image.offset + *image.size,
              "the file's certificate table inside the image");
      }
    }
    Check(pe || !image.size, "a size for an image that is no PE");
    Check(image.signature.empty() || image.format == ImageFormat::kOther,
          "signature bytes on a known format");
    Check((image.placement == Placement::kStart) == (image.offset == 0), "start is not offset 0");
    // Inside: the innermost earlier image whose extent holds it; appended: none holds it.
    std::optional<std::uint64_t> holder;
    for (std::size_t j = i; j-- > 0;) {
      if (image.offset < claimed[facts[j].offset]) {
        holder = facts[j].offset;
        break;
      }
    }
    if (image.offset != 0) {
      Check((image.placement == Placement::kInside) == holder.has_value(),
            "inside or appended disagrees with the extents before it");
      Check(image.inside == holder, "inside names the wrong image");
    }
  }
  return 0;
}
