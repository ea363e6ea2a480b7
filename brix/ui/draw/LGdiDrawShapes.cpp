/*
 * Thin shape calls over GDI: rectangles, gradients, lines, polygons and ellipses. Those given a
 * brush refuse a missing one before they touch the DC, and those that need it selected go through
 * WithBrush. Outlines use whatever pen the DC holds, so callers select a pen first. The context
 * pointer is used unchecked and must not be null.
 */
#include "ui/draw/LGdiDraw.h"

#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

RECT BoxToRect(int x, int y, int width, int height) { return RECT{x, y, x + width, y + height}; }

bool GradientFillClient(HWND window, HDC dc, COLORREF colour1, COLORREF colour2, bool horizontal) {
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  // With no extent along the gradient there is nothing to paint, which counts as success and not
  // as a reason for the fallback.
  if (horizontal ? client.right == client.left : client.bottom == client.top) return true;
  LGdiDrawContext context;
  context.SetDc(dc);
  if (context.GradientFillGdi(client, horizontal, colour1, colour2)) return true;
  // If the gradient fails, a flat fill in colour1 still covers the client area.
  return context.FillRectGdi(colour1, client.left, client.top, client.right - client.left, client.bottom - client.top);
}

// Runs a draw with the brush selected into the DC, then selects the
// previous brush back.
template <typename Draw>
bool WithBrush(const LBrush* brush, HDC dc, Draw draw) {
  if (!brush || !brush->Handle()) return false;
  HGDIOBJ previous = SelectObject(dc, brush->Handle());
  // SelectObject returns null on failure; stopping here avoids drawing with whichever brush was
  // there before.
  if (!previous) return false;
  const bool done = draw();
  SelectObject(dc, previous);
  return done;
}

}  // namespace

// Note the order of the parameters: y comes before x, and the size comes last. All are ints, so
// the compiler won't notice a swap.
bool FillRectBrush(int y, int x, LGdiDrawContext* context, const LBrush* brush, int width, int height) {
  if (!brush || !brush->Handle()) return false;
  const RECT rect = BoxToRect(x, y, width, height);
  return FillRect(context->Dc(), &rect, brush->Handle()) != 0;
}

bool FrameRectBrush(int y, int x, LGdiDrawContext* context, const LBrush* brush, int width, int height) {
  if (!brush || !brush->Handle()) return false;
  const RECT rect = BoxToRect(x, y, width, height);
  return FrameRect(context->Dc(), &rect, brush->Handle()) != 0;
}

bool GradientRectGdi(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, int x, int y, int width,
                     int height) {
  // False picks the vertical gradient, colour1 at the top; GradientRectGdiOther differs only in
  // passing true, which runs it from left to right.
  return context->GradientFillGdi(BoxToRect(x, y, width, height), false, colour1, colour2);
}

bool GradientRectGdiOther(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, int x, int y, int width,
                          int height) {
  return context->GradientFillGdi(BoxToRect(x, y, width, height), true, colour1, colour2);
}

bool GradientRectLtrbGdi(LGdiDrawContext* context, COLORREF colour1, COLORREF colour2, const RECT& rect) {
  return context->GradientFillGdi(rect, false, colour1, colour2);
}

bool GradientFillClientH(HWND window, HDC dc, COLORREF colour1, COLORREF colour2) {
  return GradientFillClient(window, dc, colour1, colour2, true);
}

bool GradientFillClientV(HWND window, HDC dc, COLORREF colour1, COLORREF colour2) {
  return GradientFillClient(window, dc, colour1, colour2, false);
}

bool DrawLine(LGdiDrawContext* context, int x1, int y1, int x2, int y2) {
  // LineTo leaves out the end pixel itself and moves the DC's current position there.
  return MoveToEx(context->Dc(), x1, y1, nullptr) && LineTo(context->Dc(), x2, y2);
}

bool DrawPolyline5(LGdiDrawContext* context, int left, int top, int right, int bottom) {
  // The first corner is repeated to close the frame. The lines run through right and bottom
  // themselves, so a caller with exclusive edges must subtract first, as DrawInsetFrame does.
  const POINT points[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
  const DWORD counts[1] = {5};
  return PolyPolyline(context->Dc(), points, counts, 1) != 0;
}

bool FillTriangle(const LBrush* brush, LGdiDrawContext* context, int x1, int y1, int x2, int y2, int x3, int y3) {
  const POINT points[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  HDC dc = context->Dc();
  // Polygon closes the figure itself and also draws its border with the DC's current pen.
  return WithBrush(brush, dc, [&] { return Polygon(dc, points, 3) != 0; });
}

bool DrawEllipseWithBrush(const LBrush* brush, LGdiDrawContext* context, int left, int top, int right, int bottom) {
  HDC dc = context->Dc();
  // The ellipse is bounded by the rectangle, whose right and bottom edges are exclusive; the
  // current pen draws the rim.
  return WithBrush(brush, dc, [&] { return Ellipse(dc, left, top, right, bottom) != 0; });
}

// Returns the pen that was selected before, which the caller should select back when done. The
// stock pen itself needs no deleting.
HGDIOBJ SelectWhitePen(LGdiDrawContext* context) { return SelectObject(context->Dc(), GetStockObject(WHITE_PEN)); }

HGDIOBJ SelectBlackPen(LGdiDrawContext* context) { return SelectObject(context->Dc(), GetStockObject(BLACK_PEN)); }
