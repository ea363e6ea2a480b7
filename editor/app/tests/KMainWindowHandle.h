// The main window of a message loop that another thread runs: the instance
// window keeps its handle once the window exists.
#pragma once

#include <windows.h>

#include "AppInstance.h"

// Waits up to about four seconds for the main window; null when none came.
inline HWND WaitForMainWindowHandle() {
  for (int i = 0; i < 400; ++i) {
    const HWND instance = FindInstanceWindow();
    const HWND main = instance ? reinterpret_cast<HWND>(GetWindowLongPtrW(instance, GWLP_USERDATA)) : nullptr;
    if (main) return main;
    Sleep(10);
  }
  return nullptr;
}
