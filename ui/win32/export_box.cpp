/*
 * Runs the export of the listed items behind a modal box that shows a count and a bar. The
 * exporter's callback only posts kNews; the box's own thread then takes the news, so the controls
 * and outcome_ are touched on that thread alone. The box closes when the news brings an outcome or
 * when the user cancels, and either way the exporter is destroyed before EndDialog.
 */
#include "ui/win32/export_box.h"

#include <commctrl.h>

#include <memory>

#include "ui/twips.h"
#include "ui/win32/base_window.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/modal_box.h"
#include "ui/win32/window_layout.h"
#include "ui/window_paths.h"

namespace veridune::ui {
namespace {

// Posted by the export's thread: there is news to take.
constexpr UINT kNews = WM_APP + 1;

class ExportBox {
 public:
  // Keeps references to the items and the path, so both must outlive Run.
  ExportBox(HFONT font, int dpi, FileSystem& file_system, const std::vector<WindowItem>& items,
            const std::wstring& path)
      : font_(font), dpi_(dpi), file_system_(file_system), items_(items), path_(path) {}

  ExportOutcome Run(HWND owner) {
    RunModalBox(owner, &Proc, reinterpret_cast<LPARAM>(this));
    return outcome_;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_INITDIALOG brings the object in lparam; messages that arrive before it find no object and
    // are left to the dialog's default handling.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(box, DWLP_USER, lparam);
    auto* self = reinterpret_cast<ExportBox*>(GetWindowLongPtrW(box, DWLP_USER));
    if (self == nullptr) return FALSE;
    return AnswerAtBoundary([&] { return self->Handle(box, message, wparam); },
                            [] { return static_cast<INT_PTR>(FALSE); });
  }

  INT_PTR Handle(HWND box, UINT message, WPARAM wparam) {
    switch (message) {
      case WM_INITDIALOG:
        box_ = box;
        Create();
        return FALSE;  // the focus is set
      case kNews:
        TakeNews();
        return TRUE;
      case WM_COMMAND:
        // IDCANCEL is what the dialog manager sends for Esc.
        if (LOWORD(wparam) == kIdExportCancel || LOWORD(wparam) == IDCANCEL) Cancel();
        return TRUE;
      case WM_CLOSE:
        Cancel();
        return TRUE;
    }
    return FALSE;
  }

  int Pixels(double twips) const { return TwipsToPixels(twips, dpi_); }

  HWND Add(const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
           const layout::Place& place) {
    return AddBoxControl(box_, font_, dpi_, window_class, text, style, id, place);
  }

  void Create() {
    using namespace layout::export_box;
    PlaceOverOwner(box_, Pixels(kClientWidth), Pixels(kClientHeight));
    SetWindowTextW(box_, L"正在导出列表");
    status_ = Add(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdExportStatus, kStatus);
    progress_ = Add(PROGRESS_CLASSW, L"", PBS_SMOOTH, kIdExportProgress, kProgress);
    SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
    const HWND cancel =
        Add(WC_BUTTONW, L"取消", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdExportCancel, kCancel);
    ShowDone(0);
    SetFocus(cancel);
    const HWND box = box_;
    // Made last, once the controls that its news updates exist. The callback holds a copy of the
    // window handle, not this, so the export's thread reads no member of the box.
    exporter_ = std::make_unique<ListExporter>(file_system_, items_, CorePath(path_),
                                               [box] { PostMessageW(box, kNews, 0, 0); });
  }

  void TakeNews() {
    // A kNews posted before a cancel can still be delivered once the exporter is gone.
    if (!exporter_) return;
    const ListExporter::News news = exporter_->Take();
    ShowDone(news.done);
    if (!news.outcome) return;
    outcome_ = *news.outcome;
    exporter_.reset();
    EndDialog(box_, 0);
  }

  void ShowDone(std::size_t done) {
    const std::size_t total = items_.size();
    SetWindowTextW(
        status_, (L"正在导出：" + std::to_wstring(done) + L" / " + std::to_wstring(total)).c_str());
    // Thousandths, to match the bar's range: 3 of 8 items give 375. An empty list shows a full bar
    // instead of dividing by zero.
    const std::size_t position = total == 0 ? 1000 : done * 1000 / total;
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }

  // Leaves outcome_ as it was: an export that has ended but whose news is not yet taken still
  // counts as cancelled, since only TakeNews sets the outcome.
  void Cancel() {
    // The export stops at its next read; the box waits for it, so that nothing outlives it.
    exporter_.reset();
    EndDialog(box_, 0);
  }

  HFONT font_;
  int dpi_;
  FileSystem& file_system_;
  const std::vector<WindowItem>& items_;
  const std::wstring& path_;
  HWND box_ = nullptr;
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
