// --decode end to end: programs stored encoded are listed with how they are stored and what
// they decode to, in both reports, hashed and carved as plain images are; without --decode
// nothing of it shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "tests/decode/encoded_cases.h"
#include "tests/support/cli_in_process.h"
#include "tests/support/images.h"
#include "tests/support/json_lines.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

using testing::Bytes;

std::string Sha256Of(const Bytes& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return HexDigest(hash.Finish());
}

class CliDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto programs = testing::PayloadPaths();
    const auto carriers = testing::CarrierPaths();
    if (programs.empty() || carriers.empty()) GTEST_SKIP() << "no Debian program or carrier";
    program_ = testing::ReadProgram(programs[0]);
    // A picture with the program XORed with 41 after it; the program with itself stored
    // backwards, XORed with 5a, after a picture.
    const Bytes carrier = testing::ReadProgram(carriers[0]);
    xored_ = testing::MakeCase("p", program_, carrier, {decode::Method::kXor, {0x41}, 0},
                               testing::Where::kAppended);
    Bytes plain_then_picture = program_;
    plain_then_picture.insert(plain_then_picture.end(), carrier.begin(), carrier.end());
    reversed_ =
        testing::MakeCase("p", program_, plain_then_picture,
                          {decode::Method::kReversedXor, {0x5A}, 0}, testing::Where::kAppended);
    options_.paths = {folder_.Write("logo.png", xored_.file),
                      folder_.Write("tools.exe", reversed_.file)};
    options_.jobs = 1;
  }

  testing::InProcessRun Run(bool decode) {
    cli::Options options = options_;
    options.decode = decode;
    return testing::RunCliInProcess(options, RealFileSystem());
  }

  // The JSON records of --decode --hash over one file of these bytes (its output kept in *run).
  std::vector<nlohmann::json> DecodedRecordsOf(const std::string& name, const Bytes& bytes,
                                               testing::InProcessRun* run) {
    cli::Options options = options_;
    options.paths = {folder_.Write(name, bytes)};
    options.decode = true;
    options.json = true;
    options.hash = true;
    *run = testing::RunCliInProcess(options, RealFileSystem());
    return testing::JsonLines(run->out);
  }

  testing::TempFolder folder_;
  Bytes program_;
  testing::EncodedCase xored_;
  testing::EncodedCase reversed_;
  cli::Options options_;
};

std::string Hex(std::uint64_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu (0x%llX)", static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(offset));
  return text;
}

TEST_F(CliDecodeTest, TheTextReportGivesALineAnEncodedProgramAfterThePlainHeaders) {
  const testing::InProcessRun run = Run(true);
  EXPECT_EQ(run.status, 1) << run.err;  // something found
  const std::string size = " bytes";
  EXPECT_NE(run.out.find("    encoded at " + Hex(xored_.span.offset) + "  XOR 41: PE32+ x86-64 "),
            std::string::npos)
      << run.out;
  const std::size_t plain = run.out.find("    0 (0x0) ");
  const std::size_t encoded = run.out.find("    encoded at " + Hex(reversed_.span.offset) +
                                           "  REVERSED-XOR 5a: PE32+ x86-64 ");
  ASSERT_NE(plain, std::string::npos) << run.out;
  ASSERT_NE(encoded, std::string::npos) << run.out;
  EXPECT_LT(plain, encoded);
  EXPECT_NE(run.out.find("Examined 2 files: 2 bound, 0 errors."), std::string::npos);
}

TEST_F(CliDecodeTest, WithoutDecodeNothingOfItShows) {
  const testing::InProcessRun run = Run(false);
  EXPECT_EQ(run.out.find("encoded"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Examined 2 files: 0 bound, 0 errors."), std::string::npos) << run.out;
  cli::Options json = options_;
  json.json = true;
  json.hash = true;
  for (const nlohmann::json& record :
       testing::JsonLines(testing::RunCliInProcess(json, RealFileSystem()).out)) {
    EXPECT_FALSE(record.contains("encoded")) << record.dump();
  }
}

TEST_F(CliDecodeTest, TheJsonRecordGivesEachEncodedProgramWithItsDecodedFactsAndHash) {
  cli::Options options = options_;
  options.decode = true;
  options.json = true;
  options.hash = true;
  const testing::InProcessRun run = testing::RunCliInProcess(options, RealFileSystem());
  std::vector<nlohmann::json> bound;
  for (const nlohmann::json& record : testing::JsonLines(run.out)) {
    if (record["type"] == "bound") bound.push_back(record);
  }
  ASSERT_EQ(bound.size(), 2u) << run.out;
  const nlohmann::json& logo = bound[0];
  EXPECT_EQ(logo["offsets"], nlohmann::json::array());
  ASSERT_EQ(logo["encoded"].size(), 1u);
  const nlohmann::json& xored = logo["encoded"][0];
  EXPECT_EQ(xored["offset"], xored_.span.offset);
  EXPECT_EQ(xored["encoding"],
            (nlohmann::json{{"method", "xor"}, {"key", "41"}, {"encoded_size", program_.size()}}));
  EXPECT_EQ(xored["format"], "PE32+");
  EXPECT_EQ(xored["size"], program_.size());
  EXPECT_EQ(xored["placement"], "appended");
  EXPECT_EQ(xored["sha256"], Sha256Of(program_));
  const nlohmann::json& tools = bound[1];
  ASSERT_EQ(tools["images"].size(), 1u);
  ASSERT_EQ(tools["encoded"].size(), 1u);
  const nlohmann::json& reversed = tools["encoded"][0];
  EXPECT_EQ(reversed["offset"], reversed_.span.offset);  // its lowest byte, not its M
  EXPECT_EQ(reversed["encoding"]["method"], "reversed-xor");
  EXPECT_EQ(reversed["encoding"]["key"], "5a");
  // The decoded program, field for field, is the plain one at 0 but for where it lies.
  for (const char* field :
       {"format", "machine", "kind", "subsystem", "timestamp", "size", "truncated", "sha256"}) {
    EXPECT_EQ(reversed[field], tools["images"][0][field]) << field;
  }
  EXPECT_EQ(reversed["placement"], "appended");  // past the plain program's end
  EXPECT_TRUE(reversed["overlay"].is_null());
}

TEST_F(CliDecodeTest, TheCarveWritesEachDecodedProgramBesideThePlainPieces) {
  cli::Options options = options_;
  options.decode = true;
  options.json = true;
  options.carve_folder = folder_.MakeFolder("out");
  const testing::InProcessRun run = testing::RunCliInProcess(options, RealFileSystem());
  std::vector<std::vector<std::string>> carved;
  for (const nlohmann::json& record : testing::JsonLines(run.out)) {
    if (record["type"] == "bound") carved.push_back(record["carved"]);
  }
  ASSERT_EQ(carved.size(), 2u) << run.out << run.err;
  ASSERT_EQ(carved[0].size(), 1u);
  EXPECT_NE(carved[0][0].find("logo_decoded_#1.exe"), std::string::npos) << carved[0][0];
  EXPECT_EQ(testing::ReadWholeFile(FromUtf8(carved[0][0])), program_);
  // The plain image, its overlay, then the decoded one.
  ASSERT_EQ(carved[1].size(), 3u);
  EXPECT_NE(carved[1][2].find("tools_decoded_#1.exe"), std::string::npos) << carved[1][2];
  EXPECT_EQ(testing::ReadWholeFile(FromUtf8(carved[1][2])), program_);
}

std::string Base64Lines(const Bytes& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    // n bytes of the group give n + 1 characters, then padding.
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t k = 0; k < 4; ++k)
      text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    if ((i / 3 + 1) % 19 == 0) text += "\r\n";  // lines of 76 characters
  }
  return text;
}

TEST_F(CliDecodeTest, ALargeFileInPartsOnSeveralWorkersGivesWhatOneWorkerGives) {
  // Parts of a few KiB on three workers, an edge next to each encoded image's M, in its DOS
  // header, between a reversed image's M and its signature below: the XORed and the reversed
  // program, and a page whose base64 text holds the program 70,000 bytes in, more than a
  // part's lead-in (that file's parts cannot count its characters: it is scanned again whole).
  Bytes text = testing::Filler(70000, 9);
  text.insert(text.end(), program_.begin(), program_.end());
  const std::string page =
      "<html><script>var blob = \"" + Base64Lines(text) + "\";</script></html>\n";
  cli::Options options = options_;
  options.paths.push_back(folder_.Write("page.html", Bytes(page.begin(), page.end())));
  options.decode = true;
  options.json = true;
  const testing::InProcessRun one = testing::RunCliInProcess(options, RealFileSystem());
  std::vector<std::uint64_t> part_sizes = {4096};
  std::vector<std::string> methods;
  for (const nlohmann::json& record : testing::JsonLines(one.out)) {
    if (record["type"] != "bound") continue;
    for (const nlohmann::json& encoded : record["encoded"]) {
      const std::uint64_t offset = encoded["offset"];
      const std::uint64_t last =
          offset + encoded["encoding"]["encoded_size"].get<std::uint64_t>() - 1;
      methods.push_back(encoded["encoding"]["method"]);
      for (const std::uint64_t edge : {offset + 1, offset + 40, last - 30, last - 100}) {
        if (edge > 4096) part_sizes.push_back(edge);
      }
    }
  }
  ASSERT_EQ(methods, (std::vector<std::string>{"xor", "reversed-xor", "base64"})) << one.out;
  options.jobs = 3;
  options.split_from = 4096;
  for (const std::uint64_t part_size : part_sizes) {
    SCOPED_TRACE(part_size);
    options.part_size = part_size;
    const testing::InProcessRun parts = testing::RunCliInProcess(options, RealFileSystem());
    EXPECT_EQ(parts.out, one.out);
    EXPECT_EQ(parts.status, one.status);
  }
}

TEST_F(CliDecodeTest, AProgramStoredAsBase64TextInAPageIsListedWithNoKey) {
  const std::string page =
      "<html><body><script>var blob = \"" + Base64Lines(program_) + "\";</script></body></html>\n";
  testing::InProcessRun run;
  const std::vector<nlohmann::json> records =
      DecodedRecordsOf("page.html", Bytes(page.begin(), page.end()), &run);
  ASSERT_FALSE(records.empty()) << run.out << run.err;
  const nlohmann::json& record = records[0];
  ASSERT_EQ(record["type"], "bound") << run.out;
  ASSERT_EQ(record["encoded"].size(), 1u);
  const nlohmann::json& found = record["encoded"][0];
  EXPECT_EQ(found["offset"], page.find('"') + 1);
  EXPECT_EQ(found["encoding"]["method"], "base64");
  EXPECT_TRUE(found["encoding"]["key"].is_null());
  EXPECT_GT(found["encoding"]["encoded_size"], program_.size() * 4 / 3);
  EXPECT_EQ(found["sha256"], Sha256Of(program_));
}

// Text laid out as scripts and documents lay it out, each in a file of its own: an indented
// XML element, a script Windows PowerShell saved as UTF-16LE with literals joined by +, the
// same script's hex list. UTF-16LE hex is "hex", as narrow hex is; offsets and spans are the
// file's bytes.
TEST_F(CliDecodeTest, TextInTheLayoutsOfScriptsAndDocumentsIsListedWithItsSpan) {
  using testing::TextShape;
  const struct {
    const char* name;
    decode::Method method;
    testing::HexStyle hex;
    bool utf16;
    std::string line_end;
    std::string before;
    std::string after;
    const char* reported;
  } cases[] = {
      {"data.xml", decode::Method::kBase64, testing::HexStyle::kPlain, false, "\n      ",
       "<data>\n      ", "\n    </data>\n", "base64"},
      {"drop.ps1", decode::Method::kBase64Utf16, testing::HexStyle::kPlain, true, "\" +\r\n    \"",
       "$b = \"", "\"\r\n", "base64-utf16"},
      {"bytes.ps1", decode::Method::kHex, testing::HexStyle::kList, true, "\r\n    ",
       "[Byte[]] $b = ", "\r\n", "hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextShape shape;
    shape.method = c.method;
    shape.hex = c.hex;
    shape.utf16 = c.utf16;
    shape.line_length = 16;
    shape.line_end = c.line_end;
    const testing::EncodedText text = testing::EncodeText(program_, shape);
    const auto stored = [&](const std::string& s) {
      return c.utf16 ? testing::Widen(testing::TextOf(s)) : testing::TextOf(s);
    };
    Bytes file = c.utf16 ? Bytes{0xFF, 0xFE} : Bytes{};
    const Bytes before = stored(c.before);
    file.insert(file.end(), before.begin(), before.end());
    const std::uint64_t at = file.size() + text.image_offset;
    file.insert(file.end(), text.bytes.begin(), text.bytes.end());
    const Bytes after = stored(c.after);
    file.insert(file.end(), after.begin(), after.end());
    testing::InProcessRun run;
    const std::vector<nlohmann::json> records = DecodedRecordsOf(c.name, file, &run);
    ASSERT_FALSE(records.empty()) << run.out << run.err;
    ASSERT_EQ(records[0]["type"], "bound") << run.out;
    ASSERT_EQ(records[0]["encoded"].size(), 1u);
    const nlohmann::json& found = records[0]["encoded"][0];
    EXPECT_EQ(found["offset"], at);
    EXPECT_EQ(found["encoding"]["method"], c.reported);
    EXPECT_TRUE(found["encoding"]["key"].is_null());
    EXPECT_EQ(found["encoding"]["encoded_size"], text.image_span);
    EXPECT_EQ(found["sha256"], Sha256Of(program_));
  }
}

}  // namespace
}  // namespace veridune
