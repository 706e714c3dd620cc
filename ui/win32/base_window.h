// Where our windows meet the system: the object behind a window is found from its handle, and
// no exception unwinds through the system's code, the same way for every window and control.
#pragma once

#include <windows.h>

namespace veridune::ui {

// Answers a message with answer(). An exception thrown there ends here, since none may cross
// the system's code: the message then gets fallback(), the system's own answer.
template <typename Answer, typename Fallback>
LRESULT AnswerAtBoundary(Answer&& answer, Fallback&& fallback) noexcept {
  try {
    return answer();
  } catch (...) {
    return fallback();
  }
}

// A window of a class of our own: Derived answers its messages in
//   LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam)
// and calls DefWindowProcW itself for those it leaves to the system.
template <typename Derived>
class BaseWindow {
 public:
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 protected:
  BaseWindow() = default;
  // A window still open is let go of first, so that its last messages find no half-destroyed
  // object.
  ~BaseWindow() {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  // Registers Derived's window class: window_class with its size, procedure and instance
  // filled in. True also when an earlier object registered it.
  static bool RegisterWindowClass(WNDCLASSEXW window_class) {
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &BaseWindow::WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  // CreateWindowExW of a window of Derived's class; hwnd() is the window from its first
  // message on.
  HWND CreateWindowOfClass(DWORD ex_style, const wchar_t* window_class, const wchar_t* text,
                           DWORD style, int x, int y, int width, int height, HWND parent, int id) {
    return CreateWindowExW(ex_style, window_class, text, style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), static_cast<Derived*>(this));
  }

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      static_cast<BaseWindow*>(self)->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<Derived*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      static_cast<BaseWindow*>(self)->hwnd_ = nullptr;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return AnswerAtBoundary([&] { return self->HandleMessage(message, wparam, lparam); },
                            [&] { return DefWindowProcW(hwnd, message, wparam, lparam); });
  }
};

// Posted to a box by the thread that does its work: there is news to take.
inline constexpr UINT kBoxNews = WM_APP + 1;

// A dialog box of ours whose work runs on a thread of its own: the dialog procedure is
// Procedure, given the Derived object as the dialog's parameter (WM_INITDIALOG's lparam).
// Derived makes its controls in Create() (box() is the box by then, and the focus is
// Derived's to set), takes the thread's news in TakeNews() at every kBoxNews, and ends the box
// in Close(): at Derived::kCloseId, Esc (IDCANCEL) and the close box alike. Any other command
// goes to Command(id, code).
template <typename Derived>
class BaseBox {
 public:
  BaseBox(const BaseBox&) = delete;
  BaseBox& operator=(const BaseBox&) = delete;

 protected:
  BaseBox() = default;
  ~BaseBox() = default;

  HWND box() const { return box_; }
  void Command(int /*id*/, int /*code*/) {}

  static INT_PTR CALLBACK Procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(box, DWLP_USER, lparam);
    auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrW(box, DWLP_USER));
    if (self == nullptr) return FALSE;
    return AnswerAtBoundary([&] { return self->Answer(box, message, wparam); },
                            [] { return static_cast<INT_PTR>(FALSE); });
  }

 private:
  INT_PTR Answer(HWND box, UINT message, WPARAM wparam) {
    Derived& self = static_cast<Derived&>(*this);
    switch (message) {
      case WM_INITDIALOG:
        box_ = box;
        self.Create();
        return FALSE;  // the focus is set
      case kBoxNews:
        self.TakeNews();
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wparam);
        if (id == Derived::kCloseId || id == IDCANCEL) {
          self.Close();
        } else {
          self.Command(id, HIWORD(wparam));
        }
        return TRUE;
      }
      case WM_CLOSE:
        self.Close();
        return TRUE;
    }
    return FALSE;
  }

  HWND box_ = nullptr;
};

// What a subclassed control keeps in its user data: its owner and its own procedure. Not in a
// window property as SetWindowSubclass keeps them: under Wine every property read is a round
// trip to the wine server, three for every message (every line added to the results list).
struct ControlHook {
  void* owner;
  WNDPROC own_procedure;
};

// The control's own answer to a message, for the owner's handler of a ControlSubclass.
inline LRESULT ControlDefault(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto* hook =
      reinterpret_cast<const ControlHook*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  return CallWindowProcW(hook->own_procedure, control, message, wparam, lparam);
}

// A control of the system's class whose messages owner sees first: (owner->*Handle)(control,
// message, wparam, lparam) answers them, calling ControlDefault for the control's own answer.
// The subclass goes with the control.
template <typename Owner, LRESULT (Owner::*Handle)(HWND, UINT, WPARAM, LPARAM)>
class ControlSubclass {
 public:
  static bool Attach(HWND control, Owner* owner) {
    auto* hook = new ControlHook{owner, nullptr};
    SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hook));
    hook->own_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    if (hook->own_procedure == nullptr) {
      SetWindowLongPtrW(control, GWLP_USERDATA, 0);
      delete hook;
      return false;
    }
    return true;
  }

 private:
  static LRESULT CALLBACK Proc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* hook = reinterpret_cast<ControlHook*>(GetWindowLongPtrW(control, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
      const WNDPROC own_procedure = hook->own_procedure;
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own_procedure));
      SetWindowLongPtrW(control, GWLP_USERDATA, 0);
      delete hook;
      return CallWindowProcW(own_procedure, control, message, wparam, lparam);
    }
    return AnswerAtBoundary(
        [&] {
          return (static_cast<Owner*>(hook->owner)->*Handle)(control, message, wparam, lparam);
        },
        [&] { return CallWindowProcW(hook->own_procedure, control, message, wparam, lparam); });
  }
};

}  // namespace veridune::ui
