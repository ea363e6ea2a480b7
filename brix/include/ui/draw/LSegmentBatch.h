// Line segments gathered and drawn by one PolyDraw call per batch: the
// waveform rows of the timeline are thousands of short lines a frame, and one
// call for each would cost more than the lines.
#pragma once

#include "ui/draw/LBrush.h"

#include <windows.h>

#include <cstdint>

class LSegmentBatch {
 public:
  static constexpr uint32_t kCapacity = 1000;  // segments a batch holds

  // A batch drawn with a one-pixel pen of the colour onto the context; the
  // owner is the caller's (its renderer), kept for it.
  LSegmentBatch(void* owner, HDC dc, COLORREF colour);
  LSegmentBatch(const LSegmentBatch&) = delete;
  LSegmentBatch& operator=(const LSegmentBatch&) = delete;

  // Adds the segment from (x0, y0) to (x1, y1), its end point not drawn as
  // GDI lines go; a full batch is drawn first.
  void Add(int x0, int y0, int x1, int y1);
  // Draws the gathered segments (as 2n points of alternating move-to and
  // line-to) with the batch's pen and empties the batch; false when GDI
  // refused (the segments are dropped either way).
  bool Flush();

  uint32_t Count() const { return count_; }
  void* Owner() const { return owner_; }

 private:
  POINT* points_;
  uint32_t count_ = 0;
  LPen pen_;
  uint32_t capacity_ = kCapacity;
  void* owner_;
  HDC dc_;
  POINT store_[2 * kCapacity];
};
