// Posts a child notification to the editor's main window from outside, as one
// of its panels reports a change: finds the visible top-level window whose
// title ends in " - Kestrova" and posts it LWM_NOTIFY_BASE + code with the
// two numbers given. Used by check_main_window.py for the changes no built
// panel can make yet (both numbers 0), and to forge one with a pointer, which
// the editor must ignore: from another process only notifications without
// parameters are taken.
//
//   post_notification CODE [WPARAM [LPARAM]]
// Prints "ok" once posted, "failed: ..." otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "ui/window/LWindow.h"

namespace {

BOOL CALLBACK FindMainWindow(HWND window, LPARAM found) {
  wchar_t title[260];
  const int length = GetWindowTextW(window, title, 260);
  const wchar_t suffix[] = L" - Kestrova";
  const int suffixLength = int(wcslen(suffix));
  if (IsWindowVisible(window) && length >= suffixLength && wcscmp(title + length - suffixLength, suffix) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 4) {
    printf("failed: usage: post_notification CODE [WPARAM [LPARAM]]\n");
    return 2;
  }
  const UINT code = UINT(wcstoul(argv[1], nullptr, 10));
  const WPARAM wParam = argc > 2 ? WPARAM(_wcstoui64(argv[2], nullptr, 10)) : 0;
  const LPARAM lParam = argc > 3 ? LPARAM(_wcstoi64(argv[3], nullptr, 10)) : 0;
  HWND window = nullptr;
  EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&window));
  if (!window) {
    printf("failed: no main window\n");
    return 1;
  }
  if (!PostMessageW(window, LWM_NOTIFY_BASE + code, wParam, lParam)) {
    printf("failed: PostMessage error %lu\n", GetLastError());
    return 1;
  }
  printf("ok\n");
  return 0;
}
