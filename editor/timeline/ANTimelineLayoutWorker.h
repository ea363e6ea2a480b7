// The worker that moves the windows of the object tree's off-screen rows, so
// that scrolling and expanding only wait for the rows in view. It reads the
// row list and the row heights and moves windows (without waiting for the
// UI thread); the tree stops it, waiting at most 50 ms, before every change
// of the row list.
#pragma once

#include <atomic>

#include "gen/LThread.h"

class ANTimelineRow;

class ANTimelineLayoutWorker final : public LThread {
 public:
  ANTimelineLayoutWorker() : LThread(L"tlay") {}
  ~ANTimelineLayoutWorker() { Stop(INFINITE); }

  // Set before each start: the list head's address and the area (top
  // already includes the gap above the first row).
  void SetArea(ANTimelineRow* const* rows, int left, int top, int right, int bottom) {
    rows_ = rows;
    left_ = left, top_ = top, right_ = right, bottom_ = bottom;
  }
  void Run() override;

  // Rows looked at by the last run; windows it moved.
  int RowsVisited() const { return visited_.load(); }
  int WindowsMoved() const { return moved_.load(); }
  // For tests: called before each row with the row's index.
  void SetRowHook(void (*hook)(ANTimelineLayoutWorker*, int, void*), void* context) {
    hook_ = hook;
    hookContext_ = context;
  }

 private:
  ANTimelineRow* const* rows_ = nullptr;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  std::atomic<int> visited_{0};
  std::atomic<int> moved_{0};
  void (*hook_)(ANTimelineLayoutWorker*, int, void*) = nullptr;
  void* hookContext_ = nullptr;
};
