// What the report is given of a bound file: what was read of it after its scan, and the words
// of a split, carve or scan that failed.
#pragma once

#include <string>
#include <vector>

#include "cli/report.h"
#include "detect/scanner.h"
#include "image/bound_file.h"
#include "results/split_file.h"

namespace veridune::cli {

// "cannot split: ..." (verb "split") or "cannot carve: ...", with the piece it stopped at.
std::string SplitFailureMessage(const SplitFailure& failure, const std::string& verb = "split");

// A split or carve whose source could not be opened again.
SplitResult NotOpened(const NativeString& source, const SystemError& error);

// Why a scan ended early: "read failed: ..." or the system's reason for not opening.
std::string ScanFailureMessage(const ScanResult& scan);

// What was read of a bound file, as the report has it: the facts with their hashes, and the
// signatures up to the first image whose could not be read, with one failure for it.
void TakeRead(BoundFileReport read, BoundFile* bound, std::vector<std::string>* failures);

}  // namespace veridune::cli
