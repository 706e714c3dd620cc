/*
 * Shows a listed file's path, size, hash and headers in a modal box while a PropertiesReader
 * gathers them. Create lays out the controls and starts the reader last; the reader's callback
 * only posts kBoxNews, and TakeNews then fetches the results and writes them to the controls.
 * ShowNews and Copy both work from the stored properties_, so what is copied is what was last
 * taken. Close ends the reader before the dialog.
 */
#include "ui/win32/properties_box.h"

#include <commctrl.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/text_services.h"
#include "search/path_texts.h"
#include "ui/file_properties.h"
#include "ui/properties_reader.h"
#include "ui/win32/base_window.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/modal_box.h"
#include "ui/win32/window_layout.h"

namespace veridune::ui {
namespace {

constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
// Read-only edits rather than labels, so that a long path or hash can be scrolled, selected and
// copied by hand.
constexpr DWORD kField = ES_LEFT | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP;

class PropertiesBox final : public ModalBox<PropertiesBox> {
 public:
  // Both references are kept, not copied, and the reader is given them too, so they have to
  // outlive the box.
  PropertiesBox(HFONT font, int dpi, FileSystem& file_system, const WindowItem& item)
      : ModalBox(font, dpi), file_system_(file_system), item_(item) {
    properties_.path = item.path;
  }

  void Run(HWND owner) { RunModal(owner); }

 private:
  friend class BaseBox<PropertiesBox>;
  static constexpr int kCloseId = kIdPropertiesClose;

  void Command(int id, int code) {
    if (id == kIdPropertiesCopy && code == BN_CLICKED) Copy();
  }

  void Create() {
    using namespace layout::properties;
    PlaceOverOwner(box(), Pixels(kClientWidth), Pixels(kClientHeight));
    SetWindowTextW(box(), (FileNamePart(item_.path) + L" 属性").c_str());

    Add(L"STATIC", L"文件:", kLabel, kIdPropertiesPathLabel, kPathLabel);
    Add(WC_EDITW, item_.path.c_str(), kField, kIdPropertiesPath, kPath);
    Add(L"STATIC", L"大小:", kLabel, kIdPropertiesSizeLabel, kSizeLabel);
    size_ = Add(L"STATIC", L"", kLabel, kIdPropertiesSize, kSize);
    Add(L"STATIC", L"SHA-256:", kLabel, kIdPropertiesHashLabel, kHashLabel);
    hash_ = Add(WC_EDITW, L"", kField, kIdPropertiesHash, kHash);
    status_ = Add(L"STATIC", L"", kLabel, kIdPropertiesStatus, kStatus);
    progress_ = Add(PROGRESS_CLASSW, L"", PBS_SMOOTH, kIdPropertiesProgress, kProgress);
    // ShowNews sets the position to the fraction times 1000, cut to a whole number: 0.4375 gives
    // 437.
    SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
    Add(L"STATIC", L"文件头:", kLabel, kIdPropertiesImagesLabel, kImagesLabel);
    images_ = Add(WC_EDITW, L"",
                  ES_LEFT | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                      WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP,
                  kIdPropertiesImages, kImages);
    copy_ = Add(WC_BUTTONW, L"复制", BS_PUSHBUTTON | WS_TABSTOP, kIdPropertiesCopy, kCopy);
    const HWND close =
        Add(WC_BUTTONW, L"关闭", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdPropertiesClose, kClose);
    EnableWindow(copy_, FALSE);  // until everything is read
    // Fills the status line before the reader exists; stage_ is still kFacts, so the bar is
    // hidden.
    ShowNews(0);
    SetFocus(close);
    // The callback holds the handle alone and touches no member. PostMessageW returns without
    // waiting for the box, so Close can wait for the reader without the two blocking each other.
    const HWND to = box();
    reader_ = std::make_unique<PropertiesReader>(file_system_, item_,
                                                 [to] { PostMessageW(to, kBoxNews, 0, 0); });
  }

  void TakeNews() {
    // News posted before Close may still arrive after it has destroyed the reader.
    if (!reader_) return;
    PropertiesReader::News news = reader_->Take();
    stage_ = news.stage;
    // News may carry progress alone; the fields and properties_ then keep what they had.
    if (news.properties) {
      properties_ = std::move(*news.properties);
      const std::wstring separator = ThousandsSeparator();
      SetWindowTextW(size_, SizeText(properties_, separator).c_str());
      SetWindowTextW(hash_, HashText(properties_).c_str());
      // kImagesShown applies to this field only; Copy passes no such limit.
      SetWindowTextW(images_, ImagesText(properties_, kImagesShown, separator).c_str());
      EnableWindow(copy_, properties_.complete);
    }
    ShowNews(news.fraction);
  }

  void ShowNews(double fraction) {
    SetWindowTextW(status_, StatusText(properties_, stage_, fraction).c_str());
    const bool hashing = stage_ == ReadingStage::kHashing && properties_.failure.empty();
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(fraction * 1000), 0);
    ShowWindow(progress_, hashing ? SW_SHOW : SW_HIDE);
  }

  void Copy() {
    const std::wstring text = PropertiesText(properties_, ThousandsSeparator());
    // Another program may hold the clipboard for a moment.
    bool open = false;
    // Tries at most 20 times, 10 ms apart, so a held clipboard blocks the box for about 200 ms;
    // the first success ends the loop without a sleep.
    for (int attempt = 0; attempt < 20 && !(open = OpenClipboard(box()) != FALSE); ++attempt) {
      Sleep(10);
    }
    if (!open) return;
    EmptyClipboard();
    // CF_UNICODETEXT needs the closing null: 10 characters take 22 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* into = GlobalLock(memory)) {
        std::memcpy(into, text.c_str(), bytes);
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the memory and it must not be freed here;
        // after a failure it is still ours.
        if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
      } else {
        GlobalFree(memory);
      }
    }
    CloseClipboard();
  }

  void Close() {
    // The reading stops at its next read; the box waits for it, so that nothing outlives it.
    reader_.reset();
    EndDialog(box(), 0);
  }

  FileSystem& file_system_;
  const WindowItem& item_;
  HWND size_ = nullptr, hash_ = nullptr, status_ = nullptr, progress_ = nullptr;
  HWND images_ = nullptr, copy_ = nullptr;
  FileProperties properties_;
  ReadingStage stage_ = ReadingStage::kFacts;
  // Declared last, so it is destroyed before the members above it.
  std::unique_ptr<PropertiesReader> reader_;
};

}  // namespace

void ShowPropertiesBox(HWND owner, HFONT font, int dpi, FileSystem& file_system,
                       const WindowItem& item) {
  PropertiesBox box(font, dpi, file_system, item);
  box.Run(owner);
}

}  // namespace veridune::ui
