// The certificate table as the image facts read it, the one reading the signature check takes:
// where it lies, the places of the fields the digest leaves out, and what makes it one no
// signature can be in, found once from where it lies.
#include <gtest/gtest.h>

#include "image/image_facts.h"
#include "tests/support/images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/pe_builder.h"

namespace veridune {
namespace {

using testing::Bytes;
using testing::CraftedPe;
using testing::PutLe;

constexpr std::uint64_t kPe = 0x80;

ImageFacts FactsAt(const Bytes& file, std::uint64_t at = 0) {
  testing::MemoryFileSystem memory;
  memory.files[VERIDUNE_NATIVE("f")].bytes = file;
  std::unique_ptr<ReadableFile> open;
  EXPECT_TRUE(memory.OpenForReading(VERIDUNE_NATIVE("f"), &open).ok());
  std::vector<ImageFacts> facts;
  EXPECT_TRUE(ReadImageFacts(*open, file.size(), {at}, &facts).ok());
  return facts.empty() ? ImageFacts{} : facts[0];
}

TEST(CertificateTableTest, FieldsOfPe32AndPe32PlusAtTheImagesOwnOffset) {
  for (const bool plus : {false, true}) {
    CraftedPe crafted;
    crafted.pe32_plus = plus;
    crafted.certificate_offset = 0x800;
    crafted.certificate_size = 0x18;
    const Bytes image = testing::BuildPe(crafted, 0x818);
    const Bytes joined = testing::Concat(testing::Filler(0x300), image);
    const ImageFacts facts = FactsAt(joined, 0x300);
    ASSERT_TRUE(facts.certificate_table.has_value()) << plus;
    const CertificateTable& table = *facts.certificate_table;
    EXPECT_EQ(table.fault, CertificateFault::kNone);
    EXPECT_EQ(table.covered_begin, 0x300u);
    EXPECT_EQ(table.checksum_offset, 0x300 + kPe + 24 + 64);
    EXPECT_EQ(table.directory_offset, 0x300 + kPe + 24 + (plus ? 112 : 96) + 32);
    EXPECT_EQ(table.offset, 0xB00u);
    EXPECT_EQ(table.covered_end, joined.size());
  }
}

TEST(CertificateTableTest, WhatIsWrongWithATableIsFoundWhereItLies) {
  const struct {
    const char* what;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t directory_count;
    std::size_t file_size;
    bool is_signed;
    CertificateFault fault;
  } kCases[] = {
      {"no table", 0, 0, 16, 0x1000, false, CertificateFault::kNone},
      {"an address without a size", 0x800, 0, 16, 0x1000, false, CertificateFault::kNone},
      {"four directories: no certificate entry", 0x800, 0x10, 4, 0x1000, false,
       CertificateFault::kNone},
      {"five directories", 0x800, 0x10, 5, 0x1000, true, CertificateFault::kNone},
      {"below SizeOfHeaders: nothing Windows reads", 0x200, 0x10, 16, 0x1000, false,
       CertificateFault::kNone},
      {"not 8-byte aligned", 0x804, 0x10, 16, 0x1000, true, CertificateFault::kUnaligned},
      {"running past the end of the file", 0xFF8, 0x10, 16, 0x1000, true,
       CertificateFault::kCutShort},
      {"beginning where the file ends", 0x1000, 0x10, 16, 0x1000, true, CertificateFault::kPastEnd},
      {"beginning past the end, not 8-byte aligned", 0x1806, 0x10, 16, 0x1000, true,
       CertificateFault::kPastEnd},
      {"wrapping 32 bits", 0xFFFFFFF8, 0x10, 16, 0x1000, true, CertificateFault::kPastEnd},
  };
  for (const auto& c : kCases) {
    CraftedPe crafted;
    crafted.certificate_offset = c.offset;
    crafted.certificate_size = c.size;
    crafted.directory_count = c.directory_count;
    const ImageFacts facts = FactsAt(testing::BuildPe(crafted, c.file_size));
    EXPECT_EQ(facts.is_signed, c.is_signed) << c.what;
    ASSERT_EQ(facts.certificate_table.has_value(), c.is_signed) << c.what;
    if (facts.certificate_table) {
      EXPECT_EQ(facts.certificate_table->fault, c.fault) << c.what;
    }
  }

  // Headers that claim to end before the directory entry: the table still may not come before
  // the fields the digest leaves out.
  CraftedPe early;
  early.certificate_offset = 0x100;
  early.certificate_size = 0x10;
  Bytes claimed = testing::BuildPe(early, 0x1000);
  PutLe(claimed, kPe + 4 + 16, 2, 2);   // SizeOfOptionalHeader
  PutLe(claimed, kPe + 24 + 60, 0, 4);  // SizeOfHeaders
  const ImageFacts facts = FactsAt(claimed);
  ASSERT_TRUE(facts.certificate_table.has_value());
  EXPECT_EQ(facts.certificate_table->fault, CertificateFault::kInsideHeaders);
  EXPECT_EQ(facts.certificate_table->owner, CertificateOwner::kHeaders);

  // No PE at all: too short, no MZ, a header offset past the end.
  EXPECT_FALSE(FactsAt(Bytes(40, 'M')).is_signed.has_value());
  EXPECT_FALSE(FactsAt(testing::Filler(0x1000)).is_signed.has_value());
  Bytes far = testing::Image(0x200);
  PutLe(far, 60, 0x7FFFFFF0, 4);
  EXPECT_FALSE(FactsAt(far).is_signed.has_value());
}

// Past SizeOfHeaders but inside the section table: one verdict, the headers', never "within the
// image's own bytes" beside it.
TEST(CertificateTableTest, ATableInsideTheSectionTableIsTheHeadersWhateverSizeOfHeadersSays) {
  const ImageFacts facts = FactsAt(testing::BuildTableInSectionTable());
  EXPECT_EQ(facts.is_signed, true);
  ASSERT_TRUE(facts.certificate_table.has_value());
  EXPECT_EQ(facts.certificate_table->offset, 0x180u);
  EXPECT_EQ(facts.certificate_table->owner, CertificateOwner::kHeaders);
  EXPECT_EQ(facts.certificate_table->fault, CertificateFault::kInsideHeaders);
  EXPECT_EQ(facts.size, 0x400u) << "a table inside the headers adds nothing to the extent";

  // The same headers with the file ending inside the section table: no extent, and still the
  // headers' table.
  const Bytes folded = testing::BuildTableInSectionTable();
  const Bytes cut(folded.begin(), folded.begin() + 0x190);
  const ImageFacts short_facts = FactsAt(cut);
  EXPECT_TRUE(short_facts.truncated);
  EXPECT_FALSE(short_facts.size.has_value());
  ASSERT_TRUE(short_facts.certificate_table.has_value());
  EXPECT_EQ(short_facts.certificate_table->owner, CertificateOwner::kHeaders);
}

// A signed program cut short after signing: its table lies past the end, whatever else holds of
// the image, and with or without a size.
TEST(CertificateTableTest, ATableBeyondTheEndOfACutFileLiesPastTheEnd) {
  CraftedPe crafted;
  crafted.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  crafted.certificate_offset = 0x1000;
  crafted.certificate_size = 0x200;
  const Bytes whole = testing::BuildPe(crafted, 0x1200);
  ASSERT_EQ(FactsAt(whole).certificate_table->owner, CertificateOwner::kImage);
  const ImageFacts cut = FactsAt(Bytes(whole.begin(), whole.begin() + 0xE00));
  ASSERT_TRUE(cut.certificate_table.has_value());
  EXPECT_EQ(cut.certificate_table->owner, CertificateOwner::kPastEnd);
  EXPECT_EQ(cut.certificate_table->fault, CertificateFault::kPastEnd);
  EXPECT_EQ(cut.certificate_table->covered_end, 0x1200u) << "what a signature would cover";
  EXPECT_EQ(cut.size, 0x1000u) << "the image's extent, without the table";

  // Cut inside the section table: no size, and the table still past the end.
  const ImageFacts headers_only = FactsAt(Bytes(whole.begin(), whole.begin() + 0x150));
  EXPECT_FALSE(headers_only.size.has_value());
  ASSERT_TRUE(headers_only.certificate_table.has_value());
  EXPECT_EQ(headers_only.certificate_table->owner, CertificateOwner::kPastEnd);
}

}  // namespace
}  // namespace veridune
