// Line batches by the names the thumbnail and waveform code use: LLineBatch
// draws onto a device context (a memory surface), LLineBatchGdi onto a plain
// GDI drawing context. Both are the segment batch (ui/draw/LSegmentBatch.h):
// at most 1,000 segments, drawn with one PolyDraw call, flushed when full.
#pragma once

#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LSegmentBatch.h"

class LLineBatch : public LSegmentBatch {
 public:
  LLineBatch(COLORREF colour, HDC surface) : LSegmentBatch(nullptr, surface, colour) {}
  void AddLine(int x1, int y1, int x2, int y2) { Add(x1, y1, x2, y2); }
};

class LLineBatchGdi : public LSegmentBatch {
 public:
  LLineBatchGdi(COLORREF colour, LGdiDrawContext* context) : LSegmentBatch(nullptr, context->Dc(), colour) {}
  void AddLine(int x1, int y1, int x2, int y2) { Add(x1, y1, x2, y2); }
};
