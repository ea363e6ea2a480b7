/*
 * Small GDI helpers that set up a pen or brush, hand the drawing to the shape functions and
 * restore the DC afterwards. The rest manage shared or owned objects: one pen style kept for the
 * whole program, and holders deleted or replaced through a pointer.
 */
#include "ui/draw/LDrawRoutines.h"

#include "gen/LNumbers.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDraw.h"
#include "ui/draw/LGdiDrawContext.h"

#include <memory>

LPenStyle* GetRoundPenStyle() {
  static std::unique_ptr<LPenStyle> style(new LPenStyle());
  // The four values are set again on each call, so a caller's change to them lasts only until the
  // next one. The static keeps ownership; callers must not delete the result.
  style->startCap = 2;
  style->endCap = 2;
  style->dashCap = 1;
  style->lineJoin = 2;
  return style.get();
}

bool DrawInsetFrame(HDC dc, int left, int top, int right, int bottom) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(245, 184, 0));
  if (!pen) return false;
  HGDIOBJ previous = SelectObject(dc, pen);
  bool done = false;
  if (previous) {
    LGdiDrawContext context;
    context.SetDc(dc);
    // The right and bottom edges are exclusive: for 0 to 100 the lines fall on 1 and 98, one pixel
    // inside pixels 0 and 99.
    done = DrawPolyline5(&context, left + 1, top + 1, right - 2, bottom - 2);
    // The pen must be out of the DC before it is deleted.
    SelectObject(dc, previous);
  }
  DeleteObject(pen);
  return done;
}

bool DrawEllipseOutline(LGdiDrawContext* context, float x, float y, float width, float height, COLORREF colour) {
  LPen pen(0, colour);
  if (!pen.SelectIntoDc(context)) return false;
  std::unique_ptr<LBrush> hollow(LBrush::LBrushNull());
  // The far corner is rounded from the sum, not from the size alone, so rounding errors in
  // position and size don't add up.
  const bool done = hollow && DrawEllipseWithBrush(hollow.get(), context, int(RoundFloat(x)), int(RoundFloat(y)),
                                                   int(RoundFloat(x + width)), int(RoundFloat(y + height)));
  pen.ReleaseFromDc();
  return done;
}

void DeleteGdiObjectHolder(LGdiObject* holder) { delete holder; }

void ReplaceGdiObjectHolder(LGdiObject** slot, LGdiObject* holder) {
  // The slot owns its object, which is deleted before the new pointer is stored; holder must
  // therefore be a different object, or null to empty the slot.
  delete *slot;
  *slot = holder;
}
