/*
 * Lets the user set a gradient's direction by dragging a square start handle and an arrow-shaped
 * end handle. Both points are kept as fractions from 0 to 1 of the area inside kInset;
 * PixelOfPoint and PointAtPixel convert between these and pixels. The handle field is the hovered
 * handle at rest and the gripped one while dragging is set. A drag runs from OnLButtonDown through
 * OnMouseMove to OnLButtonUp, and each stage notifies the owner with its own code.
 */
#include "ui/dialogs/LGradientDirectionBox.h"

#include <algorithm>
#include <cmath>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

// A COLORREF keeps red in its lowest byte, so this is red 255, green 200, blue 0.
constexpr COLORREF kHot = 0x00C8FF;
constexpr COLORREF kDisabled = 0xC8C8C8;

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// The snap value within reach of v, or -1.
float SnapOf(float v, float reach) {
  const float targets[3] = {0.0f, 0.5f, 1.0f};
  // If the reach covers two targets, the earlier one in the array wins.
  for (const float t : targets)
    if (std::fabs(v - t) <= reach) return t;
  return -1.0f;
}

}  // namespace

// Clamps and repaints but sends no notification, so an owner can call it while handling one.
void LGradientDirectionBox::SetPoints(LPointF newStart, LPointF newEnd) {
  start = {Clamp01(newStart.x), Clamp01(newStart.y)};
  end = {Clamp01(newEnd.x), Clamp01(newEnd.y)};
  InvalidateWindow(this);
}

void LGradientDirectionBox::SetNotifyCodes(LWindow* newOwner, UINT dragBegins, UINT changed, UINT dragEnds) {
  owner = newOwner;
  dragBeginsCode = dragBegins;
  changedCode = changed;
  dragEndsCode = dragEnds;
}

// Positions outside the box are clamped to its edge, which matters because a captured drag can
// leave the window. An inner side of zero or less gives 0.
LPointF LGradientDirectionBox::PointAtPixel(int x, int y, int boxWidth, int boxHeight) {
  const int innerW = boxWidth - 2 * kInset, innerH = boxHeight - 2 * kInset;
  LPointF p = {innerW > 0 ? Clamp01(float(x - kInset) / float(innerW)) : 0.0f,
               innerH > 0 ? Clamp01(float(y - kInset) / float(innerH)) : 0.0f};
  if (innerW > 0 && innerH > 0) {
    const float sx = SnapOf(p.x, float(kGrabDistance) / float(innerW));
    const float sy = SnapOf(p.y, float(kGrabDistance) / float(innerH));
    // Snaps only when both axes are near a target, so only corners, edge middles and the centre
    // attract. With a reach of 0.05, (0.47, 0.98) becomes (0.5, 1), while (0.47, 0.8) stays.
    if (sx >= 0.0f && sy >= 0.0f) p = {sx, sy};
  }
  return p;
}

POINT LGradientDirectionBox::PixelOfPoint(LPointF point, int boxWidth, int boxHeight) {
  return {kInset + int(std::lround(point.x * float(boxWidth - 2 * kInset))),
          kInset + int(std::lround(point.y * float(boxHeight - 2 * kInset)))};
}

LGradientDirectionBox::Handle LGradientDirectionBox::HandleAt(int x, int y) const {
  const POINT s = PixelOfPoint(start, width, height), e = PixelOfPoint(end, width, height);
  // The start is tested first, so it wins where the two handles overlap.
  if (std::abs(x - s.x) <= kGrabDistance && std::abs(y - s.y) <= kGrabDistance) return kStart;
  if (std::abs(x - e.x) <= kGrabDistance && std::abs(y - e.y) <= kGrabDistance) return kEnd;
  return kNone;
}

void LGradientDirectionBox::Notify(UINT code) {
  // A code of 0 turns that notification off.
  if (!code || !Window()) return;
  NotifyOwnerOrParent(owner, code, WPARAM(GetDlgCtrlID(Window())), 0);
}

void LGradientDirectionBox::Draw(LDrawContext* context) {
  const bool enabled = !Window() || IsWindowEnabled(Window());
  context->ClearToParentBackground(Window());
  const float innerW = float(width - 2 * kInset), innerH = float(height - 2 * kInset);
  if (innerW <= 0 || innerH <= 0) return;
  // White inside; the frame and the centre lines grey.
  context->FillRectColour(0xFFFFFF, float(kInset), float(kInset), innerW, innerH);
  const COLORREF guideColour = enabled ? 0xC8C8C8 : 0x808080;
  const COLORREF lineColour = enabled ? 0x000000 : kDisabled;
  LBrush line(lineColour);
  LBrush guide(guideColour);
  context->StrokeRectColour(guideColour, float(kInset), float(kInset), innerW - 1, innerH - 1, 1.0f);
  context->DrawLine(guide, float(kInset) + innerW / 2, float(kInset), float(kInset) + innerW / 2,
                    float(kInset) + innerH, 1.0f, nullptr);
  context->DrawLine(guide, float(kInset), float(kInset) + innerH / 2, float(kInset) + innerW,
                    float(kInset) + innerH / 2, 1.0f, nullptr);

  const POINT s = PixelOfPoint(start, width, height), e = PixelOfPoint(end, width, height);
  context->SetAntialias(true);
  context->DrawLine(line, float(s.x), float(s.y), float(e.x), float(e.y), 1.0f, nullptr);
  const COLORREF startColour = !enabled ? kDisabled : handle == kStart ? kHot : 0x000000;
  const COLORREF endColour = !enabled ? kDisabled : handle == kEnd ? kHot : 0x000000;

  // The arrow head: a triangle whose tip is the end point.
  float dx = float(e.x - s.x), dy = float(e.y - s.y);
  const float length = std::sqrt(dx * dx + dy * dy);
  // The handles share a pixel here, so there is no direction to normalise and the arrow points
  // right.
  if (length < 0.5f) {
    dx = 1.0f;
    dy = 0.0f;
  } else {
    dx /= length;
    dy /= length;
  }
  const float head = float(CharsToPixelsX(1.67f));
  const float baseX = float(e.x) - dx * head, baseY = float(e.y) - dy * head;
  LBrush arrow(endColour);
  // The base corners lie half a head to either side of the line. With the tip at (100, 50),
  // direction (1, 0) and a head of 12, they are (88, 56) and (88, 44).
  context->FillTriangle(arrow, float(e.x), float(e.y), baseX - dy * head / 2, baseY + dx * head / 2,
                        baseX + dy * head / 2, baseY - dx * head / 2);

  context->SetAntialias(false);
  // Drawn after the line and the arrow, so the white square hides the part of them beneath the
  // start handle.
  context->FillRectColour(0xFFFFFF, float(s.x - 5), float(s.y - 5), 10.0f, 10.0f);
  context->StrokeRectColour(startColour, float(s.x - 4), float(s.y - 4), 8.0f, 8.0f, 2.0f);
}

void LGradientDirectionBox::OnMouseMove(int x, int y) {
  if (dragging) {
    const LPointF p = PointAtPixel(x, y, width, height);
    LPointF& target = handle == kStart ? start : end;
    // Snapping and clamping can map many mouse positions to one point; the owner is told only when
    // the point really changes.
    if (p.x == target.x && p.y == target.y) return;
    target = p;
    Notify(changedCode);
    InvalidateWindow(this);
    return;
  }
  const Handle hovered = HandleAt(x, y);
  if (hovered != handle) {
    handle = hovered;
    InvalidateWindow(this);
  }
}

void LGradientDirectionBox::OnMouseLeave() {
  // During a drag the handle must survive, since OnMouseMove uses it to choose the point to move.
  if (dragging || handle == kNone) return;
  handle = kNone;
  InvalidateWindow(this);
}

void LGradientDirectionBox::OnLButtonDown(int x, int y) {
  // Covers a press with no mouse move before it, when no hover has been recorded yet.
  if (handle == kNone) handle = HandleAt(x, y);
  if (handle == kNone || !Window()) return;
  dragging = true;
  // Capture keeps the moves and the release coming here when the mouse leaves the box.
  SetCapture(Window());
  Notify(dragBeginsCode);
  InvalidateWindow(this);
}

void LGradientDirectionBox::OnLButtonUp(int, int) {
  // Sent while dragging and handle still describe the drag that is ending.
  if (dragging) Notify(dragEndsCode);
  dragging = false;
  handle = kNone;
  // Releases the capture only if this window holds it, so another window's capture is left alone.
  if (Window() && GetCapture() == Window()) ReleaseCapture();
  InvalidateWindow(this);
}
