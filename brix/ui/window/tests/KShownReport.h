// The first line the window check tools print once their dialog is shown:
// "shown X Y WIDTH HEIGHT", the dialog's client area on the screen, from
// which a script finds the pixels and points it probes.
#pragma once

#include <windows.h>

#include <cstdio>

namespace ktest {

inline void PrintShown(HWND dialog) {
  RECT client = {};
  GetClientRect(dialog, &client);
  POINT origin = {0, 0};
  ClientToScreen(dialog, &origin);
  printf("shown %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
}

}  // namespace ktest
