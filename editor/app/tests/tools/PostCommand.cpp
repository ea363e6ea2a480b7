// Sends the editor's main window a menu command from outside, as a click on
// the menu item or command-bar button does: finds the visible top-level
// window whose title ends in " - Kestrova" and posts it WM_COMMAND with the
// command id. Used by check_sibling_programs.py for the commands whose items
// sit on command-bar tabs and menus that the check does not lay out.
//
//   post_command ID
// Prints "ok" once posted, "failed: ..." otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>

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
  if (argc != 2) {
    printf("failed: usage: post_command ID\n");
    return 2;
  }
  const UINT id = UINT(wcstoul(argv[1], nullptr, 10));
  HWND window = nullptr;
  EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&window));
  if (!window) {
    printf("failed: no main window\n");
    return 1;
  }
  if (!PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0)) {
    printf("failed: PostMessage error %lu\n", GetLastError());
    return 1;
  }
  printf("ok\n");
  return 0;
}
