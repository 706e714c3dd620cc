// The progress line on stderr while it is a terminal: files examined, speed, current file (and
// how much of it is scanned, for a large one).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/ordered_scan.h"

namespace veridune::cli {

class ProgressLine {
 public:
  // Draws on stream; nothing at all when stream is null.
  explicit ProgressLine(std::FILE* stream);
  // Redraws the line, at most ten times a second.
  void Update(const ScanProgressInfo& progress);
  // Removes the line, so that other output starts on a clean line.
  void Clear();

 private:
  std::FILE* stream_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// The line itself, width at most columns bytes: the end of a long path is kept.
std::string ProgressLineText(const ScanProgressInfo& progress, double seconds, std::size_t columns);

}  // namespace veridune::cli
