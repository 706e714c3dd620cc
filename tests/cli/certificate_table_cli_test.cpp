// What veridune-cli says of a certificate table that no signature can be in: one verdict, the
// facts', in the text report with and without --verify and in the JSON beside `authenticode`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using testing::Bytes;

// Each case writes one file, a stub image of 0x600 bytes with the case's image joined after it, so
// offsets in the reports are 1,536 higher than in that image alone. The table set at 0x2000 is
// thus expected at 0x2600, which is 9,728. Changing this size changes the numbers in the expected
// text.
constexpr std::size_t kStub = 0x600;

struct Table {
  const char* what;
  Bytes image;       // joined after a stub of kStub bytes
  const char* text;  // the facts' two lines, without their indent
  const char* belongs_to;
  // Must match word for word in both reports: the text after "reason: " and the JSON signature's
  // reason.
  const char* reason;
};

// A program of 0x1000 bytes whose table (0x100 bytes at 0x2000) the file no longer holds.
Bytes CutAfterSigning() {
  testing::CraftedPe crafted;
  // The second section ends at 0xC00 + 0x400 = 0x1000, just where the file does, so only the
  // certificate table is cut off.
  crafted.sections = {{0x400, 0x800}, {0xC00, 0x400}};
  crafted.certificate_offset = 0x2000;
  crafted.certificate_size = 0x100;
  return testing::BuildPe(crafted, 0x1000);
}

std::vector<Table> Tables() {
  return {
      {"inside the section table", testing::BuildTableInSectionTable(),
       "certificate table at 1920 (0x780), 16 bytes\n"
       "inside the image's headers, from 1,536 to 1,936\n",
       "headers", "the certificate table lies inside the image's headers"},
      {"past the end of a file cut after signing", CutAfterSigning(),
       "certificate table at 9728 (0x2600), 256 bytes\n"
       "past the end of the file, from 1,536 to 9,984\n",
       "past end of file", "the certificate table lies past the end of the file"},
  };
}

// Every line, the last one too, must end in a newline: without it find gives npos, and npos + 1
// wraps to 0, which starts the loop over. Empty text stays empty.
std::string Indented(const std::string& lines) {
  const std::string indent(24, ' ');
  std::string text;
  for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
    end = lines.find('\n', at);
    text += indent + lines.substr(at, end - at) + "\n";
  }
  return text;
}

TEST(CertificateTableCliTest, ATableNoSignatureCanBeInHasOneVerdictInEveryReport) {
  for (const Table& table : Tables()) {
    SCOPED_TRACE(table.what);
    testing::TempFolder folder;
    const NativeString path =
        folder.Write("setup.exe", testing::Concat(testing::Image(kStub), table.image));
    const std::string facts = Indented(table.text);

    const testing::ProgramRun plain = testing::RunCli({path});
    EXPECT_EQ(plain.exit_code, 1) << plain.err;
    // Searching for one joined string also proves that the facts come straight after the image's
    // own line.
    EXPECT_NE(plain.out.find(", signed\n" + facts), std::string::npos) << plain.out;

    const testing::ProgramRun verified = testing::RunCli({FromUtf8("--verify"), path});
    // A malformed signature leaves the exit code as it was without --verify.
    EXPECT_EQ(verified.exit_code, 1) << verified.err;
    EXPECT_EQ(verified.err, "");
    EXPECT_NE(verified.out.find(
                  ", signed\n" + facts +
                  Indented(std::string("signature: malformed,\nreason: ") + table.reason + "\n")),
              std::string::npos)
        << verified.out;
    EXPECT_EQ(verified.out.find("covers"), std::string::npos) << verified.out;

    const testing::ProgramRun json =
        testing::RunCli({FromUtf8("--verify"), FromUtf8("--json"), path});
    const std::vector<nlohmann::json> records = testing::JsonLines(json.out);
    ASSERT_FALSE(records.empty()) << json.out;
    // Image 0 is the stub, image 1 the case's.
    const nlohmann::json& image = records.at(0).at("images").at(1);
    EXPECT_EQ(image["signed"], true);
    EXPECT_EQ(image["certificate_table"]["belongs_to"], table.belongs_to);
    const nlohmann::json& checked = image["authenticode"];
    // Compared within the record, not with literals: the text checks above hold the actual
    // numbers.
    EXPECT_EQ(checked["table_offset"], image["certificate_table"]["offset"]);
    EXPECT_EQ(checked["table_size"], image["certificate_table"]["size"]);
    EXPECT_EQ(checked["signed_from"], image["certificate_table"]["covers"][0]);
    EXPECT_EQ(checked["signed_to"], image["certificate_table"]["covers"][1]);
    // The verdict takes the place of a signature, so one entry is expected, and the lines below
    // index it.
    ASSERT_EQ(checked["signatures"].size(), 1u) << checked;
    EXPECT_EQ(checked["signatures"][0]["status"], "malformed");
    EXPECT_EQ(checked["signatures"][0]["reason"], table.reason);
  }
}

}  // namespace
}  // namespace veridune
