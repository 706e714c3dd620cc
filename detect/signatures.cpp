/*
 * Seeds the signature table and appends rows that no earlier row covers.
 */
#include "detect/signatures.h"

namespace veridune {

Signatures::Signatures()
    : rows_{SignatureRow{{'P', 'E', 0, 0}}, SignatureRow{{'N', 'E', kAnyByte, kAnyByte}}} {}

void Signatures::AddSignature(const SignatureRow& row) {
  for (const SignatureRow& existing : rows_) {
    bool covers = true;
    for (int k = 0; k < 4 && covers; ++k) {
      // A wildcard in row is covered only by a wildcard: kAnyByte equals no byte value.
      covers = existing.cells[k] == kAnyByte || existing.cells[k] == row.cells[k];
    }
    if (covers) return;
  }
  rows_.push_back(row);
}

}  // namespace veridune
