// How a long operation that takes a cancel check (LCancelCheck) ended. The
// numbers are fixed: callers and child processes have always passed them on
// as 0, 1 and 2.
#pragma once

enum LResult : int {
  L_DONE = 0,       // finished
  L_CANCELLED = 1,  // stopped because the check asked to
  L_FAILED = 2,     // failed; the reason went to the check or the caller's error text
};
