// The names and the text lines of the image facts.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/image_facts_report.h"

namespace veridune {
namespace {

// Checks the wording of image facts on values filled in by hand, with no file read. Known machine
// and subsystem numbers give names, others lowercase hex without padding, and the image's format
// chooses which subsystem names apply: 2 is "gui" in a PE32 image but "windows" in an NE one. The
// second test puts many facts on one header to make its text wrap.
TEST(ImageFactsReportTest, NamesOfMachinesSubsystemsAndTargets) {
  EXPECT_EQ(MachineName(0x14C), "x86");
  EXPECT_EQ(MachineName(0x8664), "x86-64");
  EXPECT_EQ(MachineName(0xAA64), "arm64");
  EXPECT_EQ(MachineName(0x1C0), "arm");
  EXPECT_EQ(MachineName(0x1C4), "arm-thumb2");
  EXPECT_EQ(MachineName(0x200), "ia64");
  EXPECT_EQ(MachineName(0x1C2), "0x1c2");
  ImageFacts pe;
  pe.format = ImageFormat::kPe32;
  const std::pair<std::uint16_t, const char*> kSubsystems[] = {{1, "native"},
                                                               {2, "gui"},
                                                               {3, "console"},
                                                               {4, "0x4"},
                                                               {10, "efi-application"},
                                                               {13, "efi-rom"},
                                                               {16, "windows-boot-application"},
                                                               {17, "0x11"},
                                                               {0xFFFF, "0xffff"}};
  for (const auto& [value, name] : kSubsystems) {
    pe.subsystem = value;
    EXPECT_EQ(SubsystemName(pe), name);
  }
  ImageFacts ne;
  ne.format = ImageFormat::kNe;
  ne.subsystem = 2;
  EXPECT_EQ(SubsystemName(ne), "windows");
  ne.subsystem = 0x81;
  EXPECT_EQ(SubsystemName(ne), "0x81");
}

TEST(ImageFactsReportTest, LongFactsWrapWithinOneHundredColumns) {
  cli::BoundFile file;
  // The largest 64-bit offset has 20 digits, the widest a header line can have to show.
  file.offsets = {0, 18446744073709551615ull};
  file.images.emplace();
  ImageFacts outer;
  outer.format = ImageFormat::kPe32Plus;
  outer.machine = 0x1C4;
  outer.subsystem = 12;
  outer.kind = ImageKind::kEfi;
  outer.size = 4000000000ull;
  ImageFacts inner = outer;
  inner.offset = file.offsets[1];
  inner.placement = Placement::kInside;
  inner.inside = 0;
  inner.truncated = true;
  inner.overlay = 123456789;
  inner.dotnet = true;
  inner.is_signed = true;
  file.images->images = {outer, inner};
  // Two digests to match the two images; left at zero, they print as the "sha256 0000" looked for
  // below.
  file.images->image_sha256.resize(2);
  file.hash = true;
  file.hashed = true;
  const std::string text = cli::HeaderLines(file, 1);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 100u) << line;
    ++count;
  }
  // Fewer lines would mean the facts were too short to put the wrapping to the test.
  EXPECT_GE(count, 3);
  // Each part is searched for in the unsplit text, so a line break inside one would fail the test:
  // lines may break only between these parts.
  for (const char* part :
       {"PE32+ arm-thumb2 efi-runtime-driver efi", "4,000,000,000 bytes", "truncated",
        "inside 0 (0x0)", "overlay 123,456,789 bytes", ".NET", "signed", "sha256 0000"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  file.images.reset();
  // The hash flags are still set here, yet without facts no digest is printed.
  EXPECT_EQ(cli::HeaderLines(file, 0), "    0 (0x0)\n") << "no facts: the offset alone";
}

}  // namespace
}  // namespace veridune
