/*
 * Draws the small button pictures of the timeline's rows from plain GDI shapes, scaled to the box
 * they are given. ANImageToggle::Paint turns the toggle's state into a picture number and a
 * strength, and DrawTogglePicture picks the shapes for that number. Dimming is done by mixing the
 * ink toward a fixed grey background colour, not by transparency. Each helper creates its own pen
 * and brush and puts the previous ones back, so the caller's device context keeps its selected
 * objects.
 */
#include "ANImageToggle.h"

#include <algorithm>

namespace {

// Moves each channel from the background toward the colour: strength 0 gives the background, 1 the
// colour. Adding 0.5 before the cast rounds to the nearest integer, as the sum is not negative for
// strengths in 0..1. For example 230 over 75 at 0.75 is 191.25 and becomes 191.
COLORREF Mix(COLORREF colour, COLORREF background, double strength) {
  auto c = [&](int a, int b) { return int(b + (a - b) * strength + 0.5); };
  return RGB(c(GetRValue(colour), GetRValue(background)), c(GetGValue(colour), GetGValue(background)),
             c(GetBValue(colour), GetBValue(background)));
}

// The pen has the colour of the fill, so the outline merges with the shape. The GDI call needs its
// :: because this function hides the one of the same name.
void Polygon(HDC dc, const POINT* points, int n, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  ::Polygon(dc, points, n);
  // The old objects go back first, because GDI does not properly delete a pen or brush that is
  // still selected into a context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour, int width = 1) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Ellipse(HDC dc, int l, int t, int r, int b, COLORREF colour, bool filled) {
  HBRUSH brush = filled ? CreateSolidBrush(colour) : nullptr;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  // An unfilled ellipse selects the stock null brush, which leaves the inside as it was. Stock
  // objects need no deletion, so only a brush created above is deleted below.
  HGDIOBJ oldBrush = SelectObject(dc, brush ? HGDIOBJ(brush) : GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  ::Ellipse(dc, l, t, r, b);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  if (brush) DeleteObject(brush);
  DeleteObject(pen);
}

}  // namespace

void DrawTogglePicture(HDC dc, int image, const RECT& box, double strength) {
  const COLORREF background = RGB(75, 75, 75);
  const COLORREF ink = Mix(RGB(230, 230, 230), background, strength);
  const int w = box.right - box.left, h = box.bottom - box.top;
  const int l = box.left, t = box.top, cx = l + w / 2, cy = t + h / 2;
  // The common inset and small radius: a fifth of the shorter side, but at least 1 so that tiny
  // boxes still get a shape. A 14 by 14 box gives 2.
  const int m = std::max(1, std::min(w, h) / 5);
  switch (image) {
    case 597: {  // collapsed: an arrow to the right
      const POINT p[3] = {{l + m, t + m}, {l + w - m, cy}, {l + m, t + h - m}};
      Polygon(dc, p, 3, ink);
      return;
    }
    case 596: {  // expanded: an arrow down
      const POINT p[3] = {{l + m, t + m}, {l + w - m, t + m}, {cx, t + h - m}};
      Polygon(dc, p, 3, ink);
      return;
    }
    case 491: {  // warning sign
      const POINT p[3] = {{cx, t + 1}, {l + w - 1, t + h - 1}, {l + 1, t + h - 1}};
      Polygon(dc, p, 3, Mix(RGB(255, 200, 0), background, strength));
      // The stroke of the exclamation mark stays black at every strength; only the yellow triangle
      // fades.
      Line(dc, cx, t + h / 3, cx, t + h - 4, RGB(0, 0, 0));
      return;
    }
    case 590:
    case 591:  // eye, crossed when hidden
      Ellipse(dc, l + 1, t + h / 4, l + w - 1, t + h - h / 4, ink, false);
      Ellipse(dc, cx - m, cy - m, cx + m + 1, cy + m + 1, ink, true);
      if (image == 590) Line(dc, l + 1, t + h - 2, l + w - 2, t + 1, Mix(RGB(255, 80, 80), background, strength), 2);
      return;
    case 583:
    case 584: {  // speaker, crossed when muted
      const POINT p[6] = {{l + 1, cy - m}, {l + w / 3, cy - m}, {l + w / 2 + 1, t + 1},
                          {l + w / 2 + 1, t + h - 1}, {l + w / 3, cy + m}, {l + 1, cy + m}};
      Polygon(dc, p, 6, ink);
      if (image == 583)
        Line(dc, l + w / 2 + 2, t + 2, l + w - 1, t + h - 2, Mix(RGB(255, 80, 80), background, strength), 2);
      else
        Line(dc, l + w - m - 1, t + m, l + w - m - 1, t + h - m, ink);
      return;
    }
    case 588:
    case 589:  // one person (solo) or a group
      if (image == 589) {
        Ellipse(dc, cx - m, t + 1, cx + m + 1, t + 1 + 2 * m + 1, ink, true);
        Ellipse(dc, cx - 2 * m, cy, cx + 2 * m + 1, t + h + 2 * m, ink, true);
      } else {
        for (int dx : {-w / 4, w / 4}) {
          Ellipse(dc, cx + dx - m, t + 1, cx + dx + m + 1, t + 2 * m + 2, ink, true);
          Ellipse(dc, cx + dx - m - 1, cy, cx + dx + m + 2, t + h + m, ink, true);
        }
      }
      return;
    case 585:
    case 586: {  // padlock, open or closed
      const RECT body = {l + m, cy, l + w - m, t + h - 1};
      HBRUSH brush = CreateSolidBrush(ink);
      FillRect(dc, &body, brush);
      DeleteObject(brush);
      // Closed, the right leg mirrors the left one and reaches the body at cy. Open, it stands
      // further right and stops short: with w = h = 14 and m = 2 it moves from l + 10 to l + 13
      // and ends at t + 4 instead of t + 7.
      const int shackle = image == 586 ? l + w - 2 * m : l + w - m / 2;
      Line(dc, l + 2 * m, cy, l + 2 * m, t + 2, ink);
      Line(dc, l + 2 * m, t + 2, shackle, t + 2, ink);
      Line(dc, shackle, t + 2, shackle, image == 586 ? cy : t + h / 3, ink);
      return;
    }
    case 587:  // parent: a link of two rings
      Ellipse(dc, l + 1, t + m, cx + m, t + h - m, ink, false);
      Ellipse(dc, cx - m, t + m, l + w - 1, t + h - m, ink, false);
      return;
    case 578:
    case 579: {  // the key at the cursor: a hollow diamond, filled when a key lies there
      const POINT p[4] = {{cx, t + m}, {l + w - m, cy}, {cx, t + h - m}, {l + m, cy}};
      if (image == 579) {
        Polygon(dc, p, 4, Mix(RGB(255, 220, 0), background, strength));
      } else {
        // LineTo leaves out its end pixel, but the next side starts there, and the index wraps so
        // that the fourth side closes the diamond.
        for (int i = 0; i < 4; ++i) Line(dc, p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y, ink);
      }
      return;
    }
    case 580:
    case 581: {  // previous or next key: a small arrow
      const int tip = image == 580 ? l + m : l + w - m, back = image == 580 ? l + w - m : l + m;
      const POINT p[3] = {{tip, cy}, {back, t + m}, {back, t + h - m}};
      Polygon(dc, p, 3, ink);
      return;
    }
    case 595:  // constrained proportions: a chain link
      Ellipse(dc, l, t, cx + 1, t + h, ink, false);
      Ellipse(dc, cx - 1, t, l + w, t + h, ink, false);
      return;
    case 594: return;  // blank
    default: return;
  }
}

void ANImageToggle::Paint(HDC dc) const {
  // A toggle that was never placed has an empty box and draws nothing, not even its outline.
  if (!shown_ || box_.right <= box_.left) return;
  // Disabled is tested first, so a disabled toggle stays dim under the mouse too.
  const double strength = !enabled_ ? 0.5 : hovered_ ? 1.0 : 0.75;
  DrawTogglePicture(dc, Image(), box_, strength);
  if (command_ != 100) FrameRect(dc, &box_, HBRUSH(GetStockObject(BLACK_BRUSH)));
}
