/*
 * Feeds signature file text through a SignatureFileReader into a Signatures table and compares the
 * rows it added, then does the same through LoadSignatures with files on disk and in memory.
 * RowsAfterReading carries the text cases: it finishes the reader before it looks at the table and
 * leaves out the two built-in rows. One example file is read with three kinds of line end, and
 * smaller texts test single rules. Failing loads are checked for the error and for the rows left
 * in the table.
 */
#include "detect/signature_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_file_system.h"
#include "tests/support/temp_folder.h"

namespace veridune {
namespace {

constexpr std::int16_t A = kAnyByte;

std::vector<SignatureRow> RowsAfterReading(const std::string& text) {
  Signatures table;
  SignatureFileReader reader(table);
  reader.Feed(text);
  // The last line may lack a line end, as in read_to_the_end_without_an_empty_line, and its row
  // must still be in the table when the rows are copied.
  reader.Finish();
  return {table.rows().begin() + 2, table.rows().end()};  // the rows beyond the built-in two
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& line_end) {
  std::string text;
  for (const auto& line : lines) text += line + line_end;
  return text;
}

// The example file, line by line: what each line does is in the comment beside it.
const std::vector<std::string> kExampleLines = {
    "",                                   // ignored: the section has not begun
    "Signature0=4C450000",                // ignored: the section has not begun
    "[PE_Header]",                        // begins the section
    "; extra formats",                    // not a signature line
    "Signature1 = 4C45???? ' LE images",  // adds 76, 69, any, any
    "  signature2=4c580000  ",            // adds 76, 88, 0, 0 (any case, spaces stripped)
    "Signature3 = 50450000",              // covered by the built-in PE row
    "Signature4 = 4C45",                  // 4 characters
    "Signature5 = 4C 58 00 00",           // 11 characters
    "Signature6 = 4D5AGG00",              // GG is no hexadecimal pair
    "Signature7",                         // no "="
    "[Other]",                            // the section is never left
    "Signature8 = 4E450000",              // covered by the built-in NE row
    "SIGNATURES_X = 4D4D????",            // any key that begins with "Signature": adds a row
    "",                                   // ends the reading
    "Signature9 = 4C570000",              // never read
};

// In file order, from Signature1, signature2 and SIGNATURES_X: 4C is 76, 45 is 69 and 58 is 88.
const std::vector<SignatureRow> kExampleRows = {
    {{76, 69, A, A}}, {{76, 88, 0, 0}}, {{0x4D, 0x4D, A, A}}};

class SignatureFileLineEndTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SignatureFileLineEndTest, ReadsTheExampleFileWhateverItsLineEnds) {
  // A CRLF has to count as one line end. Taken as two, it would put an empty line under
  // [PE_Header], which ends the reading, and no row would be added.
  EXPECT_EQ(RowsAfterReading(JoinLines(kExampleLines, GetParam())), kExampleRows);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SignatureFileLineEndTest, ::testing::Values("\r\n", "\n", "\r"),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the line ends can't name themselves.
                           return info.param == "\r\n" ? "CRLF" : info.param == "\n" ? "LF" : "CR";
                         });

struct FileCase {
  const char* name;
  std::string text;
  std::vector<SignatureRow> rows;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class SignatureFileCaseTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SignatureFileCaseTest, AddsTheRowsOfValidSignatureLines) {
  EXPECT_EQ(RowsAfterReading(GetParam().text), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignatureFileCaseTest,
    ::testing::Values(
        FileCase{"no_section_adds_nothing", "Signature1=4C450000\r\n", {}},
        FileCase{"empty_line_under_section_ends_reading",
                 "[PE_Header]\r\n\r\nSignature1=4C450000\r\n",
                 {}},
        FileCase{"section_line_with_trailing_text_and_any_case",
                 "[pe_header] more\r\nsignature1=4C450000\r\n",
                 {{{76, 69, 0, 0}}}},
        FileCase{"read_to_the_end_without_an_empty_line",
                 "[PE_Header]\r\n[Next]\r\nSignature1=4C450000\r\nSignature2=4C580000",
                 {{{76, 69, 0, 0}}, {{76, 88, 0, 0}}}},
        FileCase{"value_is_text_after_the_first_equals",
                 "[PE_Header]\r\nSignature1 = 4C450000=x\r\nSignature2==4C580000\r\n",
                 {}},
        FileCase{"comment_cut_makes_value_eight_characters",
                 "[PE_Header]\r\nSignature1 =  4C45????   'LE\r\n",
                 {{{76, 69, A, A}}}},
        FileCase{"single_question_mark_is_no_pair",
                 "[PE_Header]\r\nSignature1 = 4C4?0000\r\nSignature2 = 4C45?A00\r\n",
                 {}},
        FileCase{"all_wildcards_then_nothing_more_is_added",
                 "[PE_Header]\r\nSignature1 = ????????\r\nSignature2 = 4C450000\r\n",
                 {{{A, A, A, A}}}},
        FileCase{"earlier_line_covers_a_later_one",
                 "[PE_Header]\r\nSignature1 = 4C45????\r\nSignature2 = 4C450000\r\n",
                 {{{76, 69, A, A}}}},
        FileCase{"tabs_are_not_stripped", "[PE_Header]\r\nSignature1 = 4C450000\t\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSignaturesTest, ReadsAFileFromDisk) {
  testing::TempFolder folder;
  const std::string text = "[PE_Header]\r\nSignature1=4C450000\r\n";
  const NativeString path =
      folder.Write("PEHeader.ini", std::vector<std::uint8_t>(text.begin(), text.end()));
  Signatures table;
  EXPECT_TRUE(LoadSignatures(RealFileSystem(), path, table).ok());
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.rows()[2], (SignatureRow{{76, 69, 0, 0}}));
}

TEST(LoadSignaturesTest, MissingFileAddsNothingAndSaysWhy) {
  testing::TempFolder folder;
  Signatures table;
  const SystemError error = LoadSignatures(RealFileSystem(), folder.Path("none.ini"), table);
  EXPECT_EQ(error.kind, ErrorKind::kNotFound);
  EXPECT_EQ(table.rows().size(), 2u);
}

TEST(LoadSignaturesTest, ReadFailingPartWayKeepsTheRowsReadBefore) {
  std::string text = "[PE_Header]\r\nSignature1=4C450000\r\n";
  text += std::string(5000, ';') + "\r\nSignature2=4C580000\r\n";
  testing::MemoryFileSystem memory;
  const NativeString path = VERIDUNE_NATIVE("PEHeader.ini");
  memory.files[path].bytes.assign(text.begin(), text.end());
  // The first 34 bytes hold the section line and Signature1; the semicolons run past 4096, and
  // Signature2 begins at 5036. The failure therefore falls between the two rows.
  memory.files[path].fail_reads_from = 4096;
  Signatures table;
  EXPECT_TRUE(LoadSignatures(memory, path, table).failed());
  // A failed load isn't undone: the table has the two built-in rows and the one read before the
  // error.
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.rows()[2], (SignatureRow{{76, 69, 0, 0}}));
}

}  // namespace
}  // namespace veridune
