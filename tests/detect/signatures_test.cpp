/*
 * Checks the table of four-cell signature rows: what it starts with, which added rows it drops
 * because an existing row covers them, and which bytes it matches. CoverTest adds a case's rows in
 * order to a fresh table and looks at the row count and the last row; the matching test asks the
 * table about four bytes at a time.
 */
#include "detect/signatures.h"

#include <gtest/gtest.h>

#include <vector>

namespace veridune {
namespace {

constexpr std::int16_t A = kAnyByte;

TEST(SignaturesTest, StartsWithTheTwoBuiltInRows) {
  const Signatures table;
  // In letters, "PE" with two zero bytes, then "NE" with any two bytes.
  EXPECT_EQ(table.rows(), (std::vector<SignatureRow>{{{80, 69, 0, 0}}, {{78, 69, A, A}}}));
}

struct CoverCase {
  const char* name;
  std::vector<SignatureRow> added;
  std::size_t expected_rows;
  // When nothing is added this is the built-in NE row, the last of the two.
  SignatureRow expected_last;
};

void PrintTo(const CoverCase& c, std::ostream* out) { *out << c.name; }

class CoverTest : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverTest, AddsOnlyRowsNoExistingRowCovers) {
  Signatures table;
  for (const SignatureRow& row : GetParam().added) table.AddSignature(row);
  EXPECT_EQ(table.rows().size(), GetParam().expected_rows);
  EXPECT_EQ(table.rows().back(), GetParam().expected_last);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CoverTest,
    ::testing::Values(CoverCase{"equal_to_pe", {{{80, 69, 0, 0}}}, 2, {{78, 69, A, A}}},
                      CoverCase{"equal_to_ne", {{{78, 69, A, A}}}, 2, {{78, 69, A, A}}},
                      CoverCase{"covered_by_ne_wildcards", {{{78, 69, 5, 7}}}, 2, {{78, 69, A, A}}},
                      // A wildcard of the new row is covered only by a wildcard.
                      CoverCase{"wider_than_pe_is_added", {{{80, 69, A, A}}}, 3, {{80, 69, A, A}}},
                      CoverCase{"same_new_row_twice_grows_once",
                                {{{76, 69, A, A}}, {{76, 69, A, A}}},
                                3,
                                {{76, 69, A, A}}},
                      CoverCase{"all_wildcards_then_covers_everything",
                                {{{A, A, A, A}}, {{1, 2, 3, 4}}},
                                3,
                                {{A, A, A, A}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignaturesTest, MatchesByteValuesExactlyAndWildcardsAnyByte) {
  Signatures table;
  // 255 is the largest byte value, so comparing bytes as signed would miss it. The 0 cell demands
  // a zero byte and is no wildcard, so FF 01 77 01 must not match.
  table.AddSignature({{255, 0, A, 1}});
  const std::uint8_t pe[] = {'P', 'E', 0, 0};
  const std::uint8_t pe_with_byte[] = {'P', 'E', 0, 1};
  const std::uint8_t ne_any[] = {'N', 'E', 0xAB, 0xCD};
  const std::uint8_t ff_row[] = {0xFF, 0x00, 0x77, 0x01};
  const std::uint8_t fe_row[] = {0xFE, 0x00, 0x77, 0x01};
  const std::uint8_t zero_cell_needs_zero[] = {0xFF, 0x01, 0x77, 0x01};
  EXPECT_TRUE(table.Matches(pe));
  EXPECT_FALSE(table.Matches(pe_with_byte));
  EXPECT_TRUE(table.Matches(ne_any));
  EXPECT_TRUE(table.Matches(ff_row));
  EXPECT_FALSE(table.Matches(fe_row));
  EXPECT_FALSE(table.Matches(zero_cell_needs_zero));
}

}  // namespace
}  // namespace veridune
