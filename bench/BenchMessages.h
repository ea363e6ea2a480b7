// The benchmarks' message pump: everything the thread's queue holds is
// dispatched, as the program's own loop would between two inputs.
#pragma once

#include <windows.h>

inline void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
