// The table of four-byte signatures that identify an executable image's header. Once loaded it
// is only read: one table is shared by every scanning thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace veridune {

// Cell k is compared with byte k of a candidate's signature: 0..255 for that byte, -1 for any.
struct SignatureRow {
  std::array<std::int16_t, 4> cells;
  bool operator==(const SignatureRow& other) const { return cells == other.cells; }
};

inline constexpr std::int16_t kAnyByte = -1;

class Signatures {
 public:
  // Holds the two built-in rows: P E 0 0 (PE images) and N E ?? ?? (NE images).
  Signatures();

  // Appends row unless an existing row covers it: every cell of the existing row is a
  // wildcard or equal to the new row's cell. The test runs one way: a wider new row is added
  // beside a narrower one.
  void AddSignature(const SignatureRow& row);

  // Whether any row matches the four bytes. Rows are tried in order; the first match ends it.
  bool Matches(const std::uint8_t* four_bytes) const {
    for (const SignatureRow& row : rows_) {
      if (RowMatches(row, four_bytes)) return true;
    }
    return false;
  }

  const std::vector<SignatureRow>& rows() const { return rows_; }

 private:
  static bool RowMatches(const SignatureRow& row, const std::uint8_t* bytes) {
    for (int k = 0; k < 4; ++k) {
      if (row.cells[k] != kAnyByte && row.cells[k] != bytes[k]) return false;
    }
    return true;
  }

  std::vector<SignatureRow> rows_;
};

}  // namespace veridune
