// The control of an id in a window object's window, and a message sent to
// it: the one way the dialog helpers' sources reach a control by its id.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// Null without a window or without such a control.
inline HWND DlgItemHandle(LWindow* window, int id) {
  return window && window->Window() ? GetDlgItem(window->Window(), id) : nullptr;
}

// The control's answer; missing when there is no such control.
inline LRESULT DlgItemSend(LWindow* window, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                           LRESULT missing = 0) {
  const HWND control = DlgItemHandle(window, id);
  return control ? SendMessageW(control, message, wParam, lParam) : missing;
}
