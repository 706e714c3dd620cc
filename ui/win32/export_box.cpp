/*
 * Runs a list export behind a modal box and returns its outcome to the caller. Create builds the
 * controls and then starts the exporter, whose callback only posts kBoxNews to the box. TakeNews
 * fetches the progress and, once an outcome is there, stores it, drops the exporter and ends the
 * dialog. Close drops the exporter without storing an outcome.
 */
#include "ui/win32/export_box.h"

#include <commctrl.h>

#include <memory>

#include "ui/win32/base_window.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/modal_box.h"
#include "ui/win32/window_layout.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

class ExportBox final : public ModalBox<ExportBox> {
 public:
  ExportBox(HFONT font, int dpi, FileSystem& file_system, const std::vector<WindowItem>& items,
            const std::wstring& path)
      : ModalBox(font, dpi), file_system_(file_system), items_(items), path_(path) {}

  ExportOutcome Run(HWND owner) {
    RunModal(owner);
    return outcome_;
  }

 private:
  friend class BaseBox<ExportBox>;
  static constexpr int kCloseId = kIdExportCancel;

  void Create() {
    using namespace layout::export_box;
    PlaceOverOwner(box(), Pixels(kClientWidth), Pixels(kClientHeight));
    SetWindowTextW(box(), L"正在导出列表");
    status_ = Add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdExportStatus, kStatus);
    progress_ = Add(PROGRESS_CLASSW, L"", PBS_SMOOTH, kIdExportProgress, kProgress);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
    const HWND cancel =
        Add(WC_BUTTONW, L"取消", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdExportCancel, kCancel);
    ShowDone(0);
    SetFocus(cancel);
    const HWND to = box();
    // Started last, so that the controls exist before any news can arrive. The callback posts
    // rather than sends: a sent message would block the exporter's thread while Close waits for
    // it.
    exporter_ = std::make_unique<ListExporter>(file_system_, items_, CorePath(path_),
                                               [to] { PostMessageW(to, kBoxNews, 0, 0); });
  }

  void TakeNews() {
    // News posted before Close dropped the exporter can still be in the queue.
    if (!exporter_) return;
    const ListExporter::News news = exporter_->Take();
    ShowDone(news.done);
    if (!news.outcome) return;
    outcome_ = *news.outcome;
    exporter_.reset();
    EndDialog(box(), 0);
  }

  void ShowDone(std::size_t done) {
    const std::size_t total = items_.size();
    SetWindowTextW(
        status_, (L"正在导出：" + std::to_wstring(done) + L" / " + std::to_wstring(total)).c_str());
    // In thousandths, matching the bar's range: 3 of 10 gives 300, 1 of 3 gives 333. An empty list
    // shows a full bar and avoids dividing by zero.
    const std::size_t position = total == 0 ? 1000 : done * 1000 / total;
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }

  // Cancels the export.
  void Close() {
    // The export stops at its next read; the box waits for it, so that nothing outlives it.
    exporter_.reset();
    EndDialog(box(), 0);
  }

  // These three refer to the caller's objects, which must outlive the box.
  FileSystem& file_system_;
  const std::vector<WindowItem>& items_;
  const std::wstring& path_;
  HWND status_ = nullptr, progress_ = nullptr;
  ExportOutcome outcome_;  // cancelled unless the export ends first
  std::unique_ptr<ListExporter> exporter_;
};

}  // namespace

ExportOutcome ShowExportBox(HWND owner, HFONT font, int dpi, FileSystem& file_system,
                            const std::vector<WindowItem>& items, const std::wstring& path) {
  ExportBox box(font, dpi, file_system, items, path);
  return box.Run(owner);
}

}  // namespace veridune::ui
