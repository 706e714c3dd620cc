/*
 * Draws one status line over itself with carriage returns and wipes it with blanks; shown_ records
 * whether there is anything to wipe, so with a null stream both Update and Clear do nothing.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal_text.h"

namespace veridune::cli {
namespace {

// One less than the usual 80, so that a full line does not wrap, which a carriage return could not
// undo.
constexpr std::size_t kColumns = 79;

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), start_(std::chrono::steady_clock::now()), last_(start_) {}

void ProgressLine::Update(const ScanProgressInfo& progress) {
  if (stream_ == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  // The 100 ms limit holds only while a line is shown: after Clear the next update draws at once.
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressLineText(progress, seconds, kColumns);
  // Spaces, not escape sequences, wipe what a longer line left: every console understands them.
  line = "\r" + line + std::string(kColumns - std::min(kColumns, line.size()), ' ');
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  const std::string blank = "\r" + std::string(kColumns, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), stream_);
  std::fflush(stream_);
  shown_ = false;
}

std::string ProgressLineText(const ScanProgressInfo& progress, double seconds,
                             std::size_t columns) {
  char head[96];
  const double megabytes = static_cast<double>(progress.bytes_done) / 1e6;
  std::snprintf(head, sizeof head, "%lld files, %.1f MB/s  ",
                static_cast<long long>(progress.files_done),
                seconds > 0 ? megabytes / seconds : 0.0);
  std::string line = head;
  // A large file shows how far its scan has come, whole or in parts.
  if (progress.current_length > 0) {
    line += std::to_string(progress.current_done * 100 / progress.current_length) + "% ";
  }
  const std::string path = TerminalText(progress.current);
  if (line.size() + path.size() <= columns) return line + path;
  if (line.size() + 3 >= columns) return line;
  // With 79 columns, a head of 20 bytes and a path of 100, cut is 44, and 20 + 3 + 56 bytes fill
  // the line. The check above keeps this subtraction from wrapping below zero; the loop below
  // moves the cut out of the middle of a UTF-8 character.
  std::size_t cut = path.size() - (columns - line.size() - 3);
  while (cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) ++cut;
  return line + "..." + path.substr(cut);
}

}  // namespace veridune::cli
