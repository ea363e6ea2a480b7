// A real plain window (not a dialog) for the tests, whose procedure hands
// every message to its object's hook list first, as SharedDialogProc does
// through LWindow::DefaultDialogProc for dialogs.
#pragma once

#include "ui/window/LWindow.h"

namespace ktest {

class HookTestWindow : public LWindow {
 public:
  // A hidden pop-up window (client area = the whole window) of that size.
  HookTestWindow(int width, int height, HWND parent = nullptr) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KHookTestWindow";
    RegisterClassW(&wc);  // a second registration fails harmlessly
    const DWORD style = parent ? WS_CHILD : WS_POPUP;
    HWND window = CreateWindowExW(0, L"KHookTestWindow", L"", style, 0, 0, width, height, parent, nullptr,
                                  GetModuleHandleW(nullptr), this);
    SetWindow(window);
  }
  ~HookTestWindow() override {
    if (HWND window = Window()) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
    }
  }

  // The answer of the window's parent to WM_CTLCOLORSTATIC, when set.
  HBRUSH staticBrush = nullptr;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* object = reinterpret_cast<HookTestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (object && object->Window() == window) {
      if (const INT_PTR answer = object->DispatchHooks(message, wParam, lParam)) return answer;
      if (message == WM_CTLCOLORSTATIC && object->staticBrush) return reinterpret_cast<LRESULT>(object->staticBrush);
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

}  // namespace ktest
