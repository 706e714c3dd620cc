// Generated folders of files with executable headers at the places where scanning is hard:
// block boundaries, candidates read again, headers cut off by the end, NE wildcards, rows that
// only a signature file adds, offsets out of range; names of every kind the filter tells apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/signatures.h"
#include "tests/support/images.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {

// The row that the corpus's signature file adds: L E and any two bytes.
inline constexpr Signature4 kLe = {'L', 'E', 0x11, 0x22};

struct Corpus {
  int files = 0;
};

// Writes the corpus below root ("a/b.exe" style names, some folders nested three deep).
Corpus WriteCorpus(TempFolder& root, std::uint32_t seed);

// A signature file that adds the L E row among lines that must be ignored.
std::string CorpusSignatureFile();

// The table that file gives.
Signatures CorpusSignatures();

}  // namespace veridune::testing
