// The names and the text lines of the image facts.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "cli/image_facts_report.h"

namespace veridune {
namespace {

// Both lookups match exact values and fall back to the number itself in lowercase hex without
// padding, so an unknown value is still reported rather than dropped.
TEST(ImageFactsReportTest, NamesOfMachinesSubsystemsAndTargets) {
  EXPECT_EQ(MachineName(0x14C), "x86");
  EXPECT_EQ(MachineName(0x8664), "x86-64");
  EXPECT_EQ(MachineName(0xAA64), "arm64");
  EXPECT_EQ(MachineName(0x1C0), "arm");
  EXPECT_EQ(MachineName(0x1C4), "arm-thumb2");
  EXPECT_EQ(MachineName(0x200), "ia64");
  // 0x1C2 lies between the named 0x1C0 and 0x1C4, so a lookup that rounded or matched ranges would
  // fail here.
  EXPECT_EQ(MachineName(0x1C2), "0x1c2");
  ImageFacts pe;
  pe.format = ImageFormat::kPe32;
  // Named values alternate with gaps: 4 has no name between named neighbours, 17 (0x11) is one
  // past the last name tested, and 0xFFFF is the largest value 16 bits hold.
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
  // The same 2 reads "gui" in a PE32 image, so the format must be set before the subsystem can be
  // named.
  ne.subsystem = 2;
  EXPECT_EQ(SubsystemName(ne), "windows");
  ne.subsystem = 0x81;
  EXPECT_EQ(SubsystemName(ne), "0x81");
}

// The facts are picked for their width, so that one line cannot hold them and the wrapping has to
// work.
TEST(ImageFactsReportTest, LongFactsWrapWithinOneHundredColumns) {
  cli::BoundFile file;
  // The second offset is 2^64 - 1, the widest there is with 20 digits. Offsets, images and digests
  // are parallel lists: one index means the same image in each.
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
  // The new digests are all zero bytes, which is where the "sha256 0000" looked for below comes
  // from.
  file.images->image_sha256.resize(2);
  file.hash = true;
  file.hashed = true;
  const std::string text = cli::HeaderLines(file, 1);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    // getline has taken off the newline, so this counts the columns alone; a line of exactly 100
    // passes.
    EXPECT_LE(line.size(), 100u) << line;
    ++count;
  }
  // Without this the limit could be met by an empty text, for which the loop above never runs.
  EXPECT_GE(count, 3);
  // Each part is sought in one piece, so a line break inside a fact fails as much as a missing
  // fact does.
  for (const char* part :
       {"PE32+ arm-thumb2 efi-runtime-driver efi", "4,000,000,000 bytes", "truncated",
        "inside 0 (0x0)", "overlay 123,456,789 bytes", ".NET", "signed", "sha256 0000"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  // hash and hashed are still set, yet without images no digest line may appear.
  file.images.reset();
  EXPECT_EQ(cli::HeaderLines(file, 0), "    0 (0x0)\n") << "no facts: the offset alone";
}

// Names and reasons come from a hostile certificate table: the text report escapes what a
// terminal acts on, the JSON replaces what is no UTF-8, and an image left unchecked says so.
TEST(ImageFactsReportTest, SignatureNamesAreShownEscapedAndWhatWasNotCheckedIsNull) {
  cli::BoundFile file;
  file.offsets = {0, 4096};
  file.images.emplace();
  ImageFacts stub;
  stub.format = ImageFormat::kPe32;
  stub.is_signed = false;
  ImageFacts program = stub;
  program.offset = 4096;
  program.is_signed = true;
  file.images->images = {stub, program};
  file.images->image_sha256.resize(2);
  ImageSignatures found;
  // The covered range runs from the program's own offset to the table's end, 9000 + 1000 = 10000.
  // The JSON gives these two as signed_from and signed_to.
  found.table = {.offset = 9000, .size = 1000, .covered_begin = 4096, .covered_end = 10000};
  // The table is now known from two places, the image's facts and its signatures, which is what
  // could make the report print it twice.
  file.images->images[1].certificate_table = found.table;
  SignatureResult bad;
  bad.status = SignatureStatus::kBadSignature;
  bad.reason = "forged\x1b[2J";
  bad.algorithm = DigestAlgorithm::kSha256;
  // ESC ]0; up to BEL sets a terminal's window title, and the byte 0xFF occurs nowhere in valid
  // UTF-8.
  bad.signer = CertificateFacts{.subject = "CN=Evil\x1b]0;pwned\a, O=\xff",
                                .issuer = "O=No Common Name",
                                .subject_cn = "Evil\x1b]0;pwned\a",
                                .serial = "01",
                                .thumbprint = std::string(64, 'a')};
  // Signer and digest algorithm stay unset, as for a signature that could not be decoded; the JSON
  // must then hold null for both.
  SignatureResult nested;
  nested.status = SignatureStatus::kMalformed;
  nested.reason = "cannot be decoded";
  nested.nesting = 1;
  found.signatures = {bad, nested};
  file.verify = true;
  // One entry for each image, in the same order; nullopt marks the stub as not checked.
  file.signatures = {std::nullopt, found};

  const std::string text = cli::HeaderLines(file, 1);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\a'), std::string::npos) << text;
  // The doubled backslash seeks the four visible characters \x1b, so the ESC byte must be spelled
  // out, not silently removed.
  for (const char* part :
       {"signature: bad signature, reason: ", "\\x1b[2J", "sha256", "issuer O=No Common Name",
        "serial 01", "nested signature: malformed, reason: cannot be decoded"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  EXPECT_EQ(cli::HeaderLines(file, 0).find("signature"), std::string::npos);
  // The table once, as the facts give it: no second line of it in other words.
  const std::string table_line = "certificate table at 9000 (0x2328), 1,000 bytes";
  EXPECT_NE(text.find(table_line), std::string::npos) << text;
  // The search resumes one character past the first hit. Had there been none, npos + 1 would wrap
  // to 0 and search the whole text.
  EXPECT_EQ(text.find("certificate table", text.find(table_line) + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("covers"), std::string::npos) << text;

  nlohmann::ordered_json record;
  cli::PutFacts(record, file);
  EXPECT_TRUE(record["images"][0]["authenticode"].is_null());
  // This refers into record, so it must be read before PutFacts fills record again below. Being
  // const, it cannot add a missing key: each key read must exist.
  const auto& checked = record["images"][1]["authenticode"];
  EXPECT_EQ(checked["signed_from"], 4096);
  EXPECT_EQ(checked["signed_to"], 10000);
  EXPECT_EQ(checked["signatures"][0]["status"], "bad signature");
  // The JSON value keeps the raw bytes; escaping and replacing happen only when it is dumped.
  EXPECT_EQ(checked["signatures"][0]["signer"]["subject"], "CN=Evil\x1b]0;pwned\a, O=\xff");
  EXPECT_TRUE(checked["signatures"][0]["signing_time"].is_null());
  EXPECT_EQ(checked["signatures"][1]["status"], "malformed");
  EXPECT_TRUE(checked["signatures"][1]["signer"].is_null());
  EXPECT_TRUE(checked["signatures"][1]["digest_algorithm"].is_null());
  // Written as the report writes it: the byte that is no UTF-8 replaced, nothing thrown.
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // EF BF BD is U+FFFD, the replacement character, in UTF-8.
  EXPECT_NE(line.find("O=\xef\xbf\xbd"), std::string::npos) << line;

  // The image is still signed and its table still known, but with no list of signatures to index
  // the result must go back to null.
  file.verify = false;
  file.signatures.clear();
  cli::PutFacts(record, file);
  EXPECT_TRUE(record["images"][1]["authenticode"].is_null());
}

// Seconds before 1970 must round down to the day before: -1 is day -1 at second 86399, hence
// 23:59:59. The leap day tests a century year that has one, since 2000 divides by 400.
TEST(ImageFactsReportTest, TimesAreWrittenAsRfc3339InUtc) {
  const std::pair<std::int64_t, const char*> kTimes[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1625097600, "2021-07-01T00:00:00Z"},
      {951782400 + 86399, "2000-02-29T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {INT64_MAX, "9999-12-31T23:59:59Z"},  // a hostile value, held to what ASN.1 can say
      {INT64_MIN, "0001-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : kTimes) EXPECT_EQ(UtcTimeText(seconds), text) << seconds;
}

TEST(ImageFactsReportTest, CertificateTableSaysWhereItLiesWhoseItIsAndWhatItCovers) {
  cli::BoundFile file;
  file.offsets = {0, 87713};
  file.images.emplace();
  ImageFacts first;
  first.format = ImageFormat::kPe32Plus;
  first.size = 87713;
  first.is_signed = true;
  // The fields are set by position, so their order matters. The covered end is the table's end,
  // 578120 + 1448 = 579568.
  first.certificate_table =
      CertificateTable{578120, 1448, CertificateOwner::kFile, 0, 579568, 0x118, 0x128 + 0x20};
  ImageFacts second;
  second.offset = 87713;
  second.format = ImageFormat::kPe32Plus;
  second.is_signed = false;
  file.images->images = {first, second};
  file.images->image_sha256.resize(2);
  file.hash = file.hashed = true;
  const std::string indent(24, ' ');
  // Each row holds the owner, its line in the text report and its shorter word in the JSON.
  const std::tuple<CertificateOwner, const char*, const char*> kOwners[] = {
      {CertificateOwner::kFile, "signing the file as a whole, from 0 to 579,568", "file"},
      {CertificateOwner::kImage, "signing the image, from 0 to 579,568", "image"},
      {CertificateOwner::kNeither, "within the image's own bytes, from 0 to 579,568", "neither"},
      {CertificateOwner::kHeaders, "inside the image's headers, from 0 to 579,568", "headers"},
      {CertificateOwner::kPastEnd, "past the end of the file, from 0 to 579,568",
       "past end of file"}};
  for (const auto& [owner, whose, name] : kOwners) {
    // Only the owner changes while the numbers stay, so the wording must follow this field and not
    // be worked out again from the offsets.
    file.images->images[0].certificate_table->owner = owner;
    const std::string text = cli::HeaderLines(file, 0);
    // The sought text spans three lines, so nothing may come between the table, its owner and the
    // digest.
    EXPECT_NE(text.find("\n" + indent + "certificate table at 578120 (0x8D248), 1,448 bytes\n" +
                        indent + whose + "\n" + indent + "sha256 "),
              std::string::npos)
        << text;
    const nlohmann::ordered_json json = cli::ImageJson(file.images->images[0]);
    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps as
    // inserted, and shows the numbers without separators.
    EXPECT_EQ(json["certificate_table"].dump(),
              std::string(R"({"offset":578120,"size":1448,"belongs_to":")") + name +
                  R"(","covers":[0,579568]})");
  }
  // An image without a table gets no line in the text, while its JSON reads null.
  EXPECT_EQ(cli::HeaderLines(file, 1).find("certificate"), std::string::npos);
  EXPECT_TRUE(cli::ImageJson(file.images->images[1])["certificate_table"].is_null());
}

}  // namespace
}  // namespace veridune
