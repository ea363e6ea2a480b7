// The gradient direction box of the fill dialogs: a square in which the user
// drags the gradient's start point (a square handle) and end point (an arrow
// head). Points are fractions 0..1 of the inner box, which is inset by 5
// pixels; a dragged point snaps onto the box's corners, edge midpoints and
// centre. Every change reaches the owner as a child notification
// (LWM_NOTIFY_BASE + code, wParam the control id) with codes the owner
// chooses; a code of 0 is not sent.
#pragma once

#include <windows.h>

#include "gen/LGeometry.h"
#include "ui/draw/LCustomWindow.h"

class LGradientDirectionBox : public LCustomWindow {
 public:
  static constexpr int kInset = 5;
  // How near the pointer must be to a handle, in pixels, both ways.
  static constexpr int kGrabDistance = 10;
  enum Handle { kNone = 0, kStart = 1, kEnd = 2 };

  void SetPoints(LPointF start, LPointF end);
  void SetNotifyCodes(LWindow* owner, UINT dragBegins, UINT changed, UINT dragEnds);

  // The point of a client pixel of a box that size: ((x - 5) / (width - 10),
  // (y - 5) / (height - 10)) clamped to 0..1, then snapped to 0, 0.5 or 1 in
  // both directions at once when both lie within 10 pixels of such values.
  static LPointF PointAtPixel(int x, int y, int width, int height);
  // The client pixel of a point.
  static POINT PixelOfPoint(LPointF point, int width, int height);
  // The handle within reach of the pointer (the start point first).
  Handle HandleAt(int x, int y) const;

  void Draw(LDrawContext* context) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseLeave() override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  LPointF start = {0.0f, 0.5f};
  LPointF end = {1.0f, 0.5f};
  // The handle being dragged or hovered.
  Handle handle = kNone;
  bool dragging = false;
  LWindow* owner = nullptr;
  UINT dragBeginsCode = 0;
  UINT changedCode = 0;
  UINT dragEndsCode = 0;

 private:
  void Notify(UINT code);
};
