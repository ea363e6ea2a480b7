/*
 * Collects line segments of one colour and draws them with a single PolyDraw call. Add flushes
 * when the store is full; segments added after that reach the DC only through another Flush. A
 * batch that fails to draw is dropped, as the count is reset first.
 */
#include "ui/draw/LSegmentBatch.h"

namespace {

// Move-to, line-to, move-to, ... for every batch: the types never change.
struct LSegmentBatchTypes {
  BYTE types[2 * LSegmentBatch::kCapacity];
  LSegmentBatchTypes() {
    for (uint32_t i = 0; i < 2 * LSegmentBatch::kCapacity; ++i) types[i] = (i & 1) ? PT_LINETO : PT_MOVETO;
  }
};
const LSegmentBatchTypes kSegmentTypes;

}  // namespace

LSegmentBatch::LSegmentBatch(void* owner, HDC dc, COLORREF colour)
    : points_(store_),
      pen_(1, colour),
      owner_(owner),
      dc_(dc) {}

void LSegmentBatch::Add(int x0, int y0, int x1, int y1) {
  if (count_ == capacity_) Flush();
  points_[2 * count_] = POINT{x0, y0};
  points_[2 * count_ + 1] = POINT{x1, y1};
  ++count_;
}

bool LSegmentBatch::Flush() {
  const uint32_t n = count_;
  count_ = 0;
  if (!n) return true;
  if (!dc_ || !pen_.Handle()) return false;
  const HGDIOBJ previous = SelectObject(dc_, pen_.Handle());
  POINT at{};
  // The move is only a way to read the current position, so that it can be put back after drawing.
  MoveToEx(dc_, 0, 0, &at);
  const bool drawn = PolyDraw(dc_, points_, kSegmentTypes.types, int(2 * n)) != FALSE;
  MoveToEx(dc_, at.x, at.y, nullptr);
  if (previous) SelectObject(dc_, previous);
  return drawn;
}
