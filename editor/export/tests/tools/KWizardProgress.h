// What the wizard run tools share: the progress bar of the export's
// progress window on the wizard's thread, and a line for each new position
// of it, which the checks read to wait as long as an export goes on.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "ui/window/LProgressDialog.h"

namespace ktest {

// The bar of the visible top-level window of the thread that has one, or null.
inline HWND FindThreadProgressBar(DWORD thread) {
  struct Search {
    DWORD thread;
    HWND bar;
  } search = {thread, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetWindowThreadProcessId(window, nullptr) != s->thread || !IsWindowVisible(window)) return TRUE;
        const HWND bar = GetDlgItem(window, L_PROGRESS_BAR);
        if (!bar) return TRUE;
        s->bar = bar;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.bar;
}

// Prints "progress N" when the thread's bar stands at a position other than
// *shown (which it then holds).
inline void ReportProgressMove(DWORD thread, LRESULT* shown) {
  const HWND bar = FindThreadProgressBar(thread);
  DWORD_PTR position = 0;
  if (bar && SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position) &&
      LRESULT(position) != *shown) {
    *shown = LRESULT(position);
    wprintf(L"progress %d\n", int(*shown));
    fflush(stdout);
  }
}

}  // namespace ktest
