// The help page's controls: the scrolling text picture with its scroll timer, and the button
// bar with "加快显示速度", "减慢显示速度" and "返回". The help page itself belongs to the window
// (or to a stand-in for it); it should clip its
// children (WS_CLIPCHILDREN) and be a control parent (WS_EX_CONTROLPARENT) so Tab reaches the
// bar's buttons. The control IDs are in help_ids.h.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/help/help_scroll.h"
#include "ui/win32/base_window.h"

namespace veridune::ui {

class HelpPage : private HelpView {
 public:
  // Creates the controls inside page (laid out 6795 x 3255 twips): the text picture at 0,0,
  // 6735 x 2895 twips, and the button bar, 6795 x 495 twips, in front of it, ending at the page's
  // bottom edge. window_font is the window's font: its face is the one the margin and the
  // body line height are measured in, and the bar's buttons use it. dpi converts twips to
  // pixels. window_title is the window's caption; the page shows it without a trailing "：".
  // The timer is stopped. ok() tells whether every control could be made.
  HelpPage(HWND page, HFONT window_font, int dpi, std::wstring window_title);
  ~HelpPage() override;
  HelpPage(const HelpPage&) = delete;
  HelpPage& operator=(const HelpPage&) = delete;

  bool ok() const { return text_.hwnd() != nullptr && bar_.hwnd() != nullptr; }

  // The click on "说明", in this order: the text is drawn into the picture unless an earlier
  // opening drew it (later openings reuse that drawing); the speed becomes 100 ms and 15 twips; the
  // text's top goes to the page's top; show_page runs, and must hide the setup page and show
  // the help page; the scroll timer starts with 2000 ms, so the text stands still for two seconds.
  void Open(const std::function<void()>& show_page);

  // Stops the scrolling. The window's close rule calls it before it leaves the help page.
  void Stop();

  // "返回" sends WM_CLOSE to the top-level window, whose close rule goes back. The left button
  // on the text and "加快显示速度" make the text faster, the right button and "减慢显示速度"
  // slower; the middle button changes nothing.

  HWND text_picture() const { return text_.hwnd(); }
  HWND button_bar() const { return bar_.hwnd(); }
  const HelpPageRules& rules() const { return rules_; }
  int drawings() const { return drawings_; }  // how often the text was drawn

 private:
  // The text picture: shows the kept drawing, runs the timer and takes the mouse.
  class TextPicture : public BaseWindow<TextPicture> {
   public:
    explicit TextPicture(HelpPage& page) : page_(page) {}
    bool Create(HWND parent, int width, int height);

   private:
    friend class BaseWindow<TextPicture>;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
    HelpPage& page_;
  };
  // The button bar: holds the three buttons and hands their clicks to the page.
  class ButtonBar : public BaseWindow<ButtonBar> {
   public:
    explicit ButtonBar(HelpPage& page) : page_(page) {}
    bool Create(HWND parent, int top, int width, int height);

   private:
    friend class BaseWindow<ButtonBar>;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
    HelpPage& page_;
  };

  void PaintText();
  void OnBarButton(int index);  // 0, 1, 2 from the left

  // HelpView
  double DrawHelpText() override;
  double PictureHeight() const override { return picture_height_; }
  double PageHeight() const override;
  void MovePicture(double top) override;
  void StartTimer(int interval_ms) override;
  void StopTimer() override;

  HWND page_;
  HFONT window_font_;
  int dpi_;
  std::wstring window_title_;
  TextPicture text_{*this};
  ButtonBar bar_{*this};
  HDC image_dc_ = nullptr;  // the text picture's kept drawing, of the text's full height
  HBITMAP image_ = nullptr;
  HGDIOBJ original_bitmap_ = nullptr;
  double picture_height_;
  int top_pixels_ = 0;
  int drawings_ = 0;
  HelpPageRules rules_{*this};
};

}  // namespace veridune::ui
