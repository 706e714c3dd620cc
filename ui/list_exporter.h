// Saves the results list as a CSV file (ui/list_export.h) on a thread of its own, so that the
// window answers throughout: each listed file opened again and checked to be the one listed
// (ui/listed_file.h), the facts of its images, then the signatures of each signed image
// checked, which hashes its signed bytes. The file is written whole at the end
// (SaveWholeFile), or not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/bound_file.h"
#include "platform/file_system.h"
#include "ui/box_work.h"
#include "ui/window_item.h"

namespace veridune::ui {

// How an export of the list ended.
struct ExportOutcome {
  enum class End { kWritten, kFailed, kCancelled };
  End end = End::kCancelled;
  SystemError error;  // kFailed: why the file could not be written
};

class ListExporter {
 public:
  // Starts at once. on_news runs on the exporter's thread when a file is done and when the
  // export ends, once the news before it has been taken: it must only tell the box, which
  // then calls Take. file_system is shared with the window's thread (its calls may be). The
  // signatures are checked by the window's verifier.
  ListExporter(FileSystem& file_system, std::vector<WindowItem> items, NativeString path,
               std::function<void()> on_news);
  // The same, the signatures checked by the verifier that source gives.
  ListExporter(FileSystem& file_system, std::vector<WindowItem> items, NativeString path,
               std::function<void()> on_news, VerifierSource verifier);
  // Cancels and waits for the thread.
  ~ListExporter() = default;
  ListExporter(const ListExporter&) = delete;
  ListExporter& operator=(const ListExporter&) = delete;

  // Stops the export at its next read of a listed file: within one block. Nothing is written
  // and nothing more told; but once the file is being written it comes too late, and the
  // file is written whole.
  void Cancel() { work_.Cancel(); }

  struct News {
    std::size_t done = 0;                  // files read
    std::size_t total = 0;                 // files listed
    std::optional<ExportOutcome> outcome;  // once the export has ended
  };
  // What is known now; the box's thread calls it.
  News Take();

 private:
  void Run();
  // The CSV line of one listed file, read again.
  std::string FileLine(const WindowItem& item);
  void End(ExportOutcome outcome);

  FileSystem& file_system_;
  const std::vector<WindowItem> items_;
  const NativeString path_;
  const VerifierSource verifier_;
  // Some listed file holds programs stored encoded: the list names them in a column of its own.
  const bool encoded_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;  // guards what follows
  std::optional<ExportOutcome> outcome_;
  BoxWork work_;  // last: its thread starts once everything above is made
};

}  // namespace veridune::ui
