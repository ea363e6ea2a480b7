// A borderless popup window of a given client size for drawing tests,
// destroyed with the object.
#pragma once

#include <windows.h>

namespace ktest {

class PopupWindow {
 public:
  PopupWindow(int width, int height) {
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, WS_POPUP, FALSE, 0);
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~PopupWindow() {
    if (window_) DestroyWindow(window_);
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;
  HWND Get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

}  // namespace ktest
