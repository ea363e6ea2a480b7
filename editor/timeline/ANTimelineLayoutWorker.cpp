/*
 * Walks the rows from the top, summing heights plus a one-pixel gap, and moves the windows outside
 * the area. Cancellation is checked before each row and again after the hook.
 */
#include "ANTimelineLayoutWorker.h"

#include "ANTimelineRow.h"

void ANTimelineLayoutWorker::Run() {
  visited_ = 0;
  moved_ = 0;
  if (!rows_) return;
  int top = top_;
  int index = 0;
  for (ANTimelineRow* row = *rows_; row && !IsCancelled(); row = row->next, ++index) {
    if (hook_) {
      hook_(this, index, hookContext_);
      if (IsCancelled()) break;
    }
    ++visited_;
    const int h = row->GetHeight();
    const int relative = top - top_;
    // Rows touching an edge are left alone: at relative -20 with height 20 the sum is 0, not below
    // it.
    if (relative + h < 0 || relative > bottom_ - top_) {
      if (HWND window = row->Window()) {
        // Asynchronous: the worker never waits for the UI thread, which may
        // be waiting for it.
        SetWindowPos(window, nullptr, left_, top, right_ - left_, h,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
        ++moved_;
      }
    }
    top += h + 1;
  }
}
