/*
 * Exports the listed files as one CSV: Run reads them again in turn, gathers the whole text in
 * memory and saves it in a single call. FileLine makes the line for one file, and End records how
 * the export finished. The owner is told of news through work_ and fetches progress and outcome
 * with Take.
 */
#include "ui/list_exporter.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "image/bound_file.h"
#include "ui/list_export.h"
#include "ui/listed_file.h"
#include "ui/signature_result.h"
#include "ui/window_paths.h"

namespace veridune::ui {

ListExporter::ListExporter(FileSystem& file_system, std::vector<WindowItem> items,
                           NativeString path, std::function<void()> on_news)
    : ListExporter(file_system, std::move(items), std::move(path), std::move(on_news),
                   WindowVerifier) {}

// encoded_ is worked out from items_, because the parameter has been moved from by then. This
// relies on items_ being declared before encoded_ in the class.
ListExporter::ListExporter(FileSystem& file_system, std::vector<WindowItem> items,
                           NativeString path, std::function<void()> on_news,
                           VerifierSource verifier)
    : file_system_(file_system),
      items_(std::move(items)),
      path_(std::move(path)),
      verifier_(std::move(verifier)),
      encoded_(std::any_of(items_.begin(), items_.end(),
                           [](const WindowItem& item) { return !item.encoded.empty(); })),
      work_(
          std::move(on_news), [this] { Run(); },
          [this](const std::exception& failure) {
            // An exception ends the export as a failure carrying its message, so Take has an
            // outcome to report in this case too.
            End({ExportOutcome::End::kFailed, {ErrorKind::kOther, failure.what()}});
          }) {}

void ListExporter::Run() {
  std::string csv = ListCsvHead(encoded_);
  for (const WindowItem& item : items_) {
    if (work_.cancelled()) break;
    csv += FileLine(item);
    // Counted before the news goes out, so a Take that answers it finds this file included.
    ++done_;
    work_.Tell();
  }
  // A line read while the export was cancelled may say so; none of it is written.
  if (work_.cancelled()) {
    End({ExportOutcome::End::kCancelled, {}});
    return;
  }
  // Cancelling is not looked at again from here on: once saving begins, the outcome is kWritten or
  // kFailed.
  if (const SystemError error = SaveWholeFile(file_system_, path_, csv); error.failed()) {
    End({ExportOutcome::End::kFailed, error});
    return;
  }
  End({ExportOutcome::End::kWritten, {}});
}

std::string ListExporter::FileLine(const WindowItem& item) {
  std::unique_ptr<ReadableFile> opened;
  std::uint64_t length = 0;
  std::wstring failure = ReopenListedFile(file_system_, item, &opened, &length);
  // A file that cannot be opened keeps its line, with the reason in place of its kinds and no
  // signatures, and the export goes on.
  if (!failure.empty()) return ListCsvLine(item, Utf8Text(L"无法读取：" + failure), {}, encoded_);
  // Once cancelled, whatever step reads stops at its next block.
  const ScanResult listed{item.header_offsets, ScanEnd::kComplete, {}, length};
  BoundFileOptions options;
  options.verifier = verifier_;
  options.stop = &work_.cancel_flag();
  // The offsets stored in the item stand in for a scan that ran to its end, so the file is not
  // searched for headers again.
  const BoundFileReport read = ReadBoundFile(*opened, listed, options);
  // Tested before facts and signatures are dereferenced below.
  if (read.facts_error.failed()) {
    return ListCsvLine(item, Utf8Text(L"无法读取：" + FailureText(read.facts_error)), {}, encoded_);
  }
  std::vector<std::wstring> results;
  for (const SignatureCheck& check : *read.signatures) results.push_back(SignatureResult(check));
  return ListCsvLine(item, ImageKindsText(*read.facts), results, encoded_);
}

// The inner block releases the mutex before Tell, so a Take called in answer to the news does not
// wait on a lock still held here.
void ListExporter::End(ExportOutcome outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(outcome);
  }
  work_.Tell();
}

ListExporter::News ListExporter::Take() {
  work_.Taken();
  News news;
  news.done = done_;
  news.total = items_.size();
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied and not moved out, so a later Take reports the outcome again. The lock is needed
  // because End may be setting it on another thread.
  news.outcome = outcome_;
  return news;
}

}  // namespace veridune::ui
