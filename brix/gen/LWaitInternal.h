// Reading the answers of the system's waits (inside the base library).
#pragma once

#include <windows.h>

namespace lwait_detail {

// Index of the signalled handle for a wait on count handles, or -1 for a
// time-out, an input message or a failure. An abandoned mutex was acquired
// by the wait, so it counts as signalled.
inline int SignalledIndex(DWORD result, DWORD count) {
  if (result < WAIT_OBJECT_0 + count) return static_cast<int>(result - WAIT_OBJECT_0);
  if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count)
    return static_cast<int>(result - WAIT_ABANDONED_0);
  return -1;
}

}  // namespace lwait_detail
