/*
 * Covers a system up-down control with an overlay window that draws both halves in dark colours,
 * while the hidden control goes on doing the work. OverlayProc turns mouse messages into hot and
 * pressed flags for Paint and forwards them to the up-down; UpDownProc keeps the overlay in step
 * with the control's position, enabled state and showing. Both procedures find the shared object
 * through a window property. The edit field is expected under the control's id plus one, and is
 * narrowed to end where the overlay begins.
 */
#include "ui/theme/LThemedUpDown.h"

#include <windowsx.h>

#include <new>

#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LPictureSizes.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemerProtocol.h"
#include "ui/window/LDialogDrawing.h"

namespace {

constexpr int kDownTriangle = 305;
constexpr int kUpTriangle = 306;

RECT ClientInParent(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  MapWindowPoints(window, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Gives null when the property is not set; OverlayProc then just passes the message on.
LThemedUpDown* OfOverlay(HWND overlay) {
  return static_cast<LThemedUpDown*>(static_cast<LControlOverlay*>(GetPropW(overlay, L_CONTROL_POINTER_PROPERTY)));
}

LThemedUpDown* OfUpDown(HWND upDown) {
  return static_cast<LThemedUpDown*>(static_cast<LControlOverlay*>(GetPropW(upDown, L_UP_DOWN_POINTER_PROPERTY)));
}

// The triangles are 8 pixels at 96 dpi.
void DrawTriangle(HDC dc, int id, int x, int y) {
  const int g = GlyphPixels(8);
  if (const HICON icon = DarkGlyphIcon(id, 8)) DrawIconEx(dc, x, y, icon, g, g, 0, nullptr, DI_NORMAL);
}

}  // namespace

// The row of the dividing line, one above the first row that counts as lower. At a height of 20
// the split is 9 and IsInLowerHalf starts at 10, so the line itself still belongs to the upper
// half.
int UpDownSplit(const RECT& client) { return (client.bottom - client.top) / 2 - 1; }

// The half of the point as the up-down itself counts it: the middle row
// belongs to the lower half, so the half that lights up is the one that
// counts.
bool IsInLowerHalf(const RECT& client, int y) { return y >= (client.bottom - client.top) / 2; }

// Pressed wins over hot, and its gradient is the resting one turned upside down.
void UpDownHalfColours(bool hot, bool pressed, COLORREF* top, COLORREF* bottom) {
  if (pressed) {
    *top = L_DARK_TRACK;
    *bottom = L_DARK_HOT_FRAME;
  } else if (hot) {
    *top = L_DARK_LIGHT_LINE;
    *bottom = L_DARK_BACKGROUND;
  } else {
    *top = L_DARK_HOT_FRAME;
    *bottom = L_DARK_TRACK;
  }
}

// A failed CreateOverlay leaves the object without an overlay; ThemeUpDown checks for that and
// deletes it.
LThemedUpDown::LThemedUpDown(HWND upDown) : LControlOverlay(upDown, L_UP_DOWN_POINTER_PROPERTY) {
  DarkGlyphIcon(kUpTriangle, 8);
  DarkGlyphIcon(kDownTriangle, 8);
  if (CreateOverlay(&LThemedUpDown::OverlayProc)) {
    Move();
    Resize();
  }
}

void LThemedUpDown::Move() {
  if (!overlay_ || !control_) return;
  const RECT r = ClientInParent(control_);
  // Passing control_ as the second argument puts the overlay directly behind the control in the
  // z-order. It still shows, because the control has WS_VISIBLE cleared. SWP_NOCOPYBITS drops the
  // old pixels.
  SetWindowPos(overlay_, control_, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOCOPYBITS | SWP_NOACTIVATE);
}

// Shortens the control with the next id so that it ends at the overlay's left edge: with b.left at
// 10 and the overlay at 80 it becomes 70 wide. If nothing would be left of it, its size stays
// unchanged.
void LThemedUpDown::Resize() {
  Move();
  if (!overlay_ || !control_) return;
  const HWND parent = GetParent(control_);
  const HWND buddy = GetDlgItem(parent, GetDlgCtrlID(control_) + 1);
  if (!buddy) return;
  RECT b = {};
  GetWindowRect(buddy, &b);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
  RECT o = {};
  GetWindowRect(overlay_, &o);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&o), 2);
  const int width = o.left - b.left;
  if (width <= 0) return;
  SetWindowPos(buddy, nullptr, b.left, b.top, width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void LThemedUpDown::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(overlay_, &paint);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  RECT c = {};
  GetClientRect(overlay_, &c);
  const int m = UpDownSplit(c);
  COLORREF top = 0, bottom = 0;
  UpDownHalfColours(upHot, upPressed, &top, &bottom);
  FillRectGradient({c.left, c.top, c.right, m}, bottom, dc, top, true);
  UpDownHalfColours(downHot, downPressed, &top, &bottom);
  FillRectGradient({c.left, m, c.right, c.bottom}, bottom, dc, top, true);
  if (DarkGlyphIcon(kUpTriangle, 8) && DarkGlyphIcon(kDownTriangle, 8)) {
    const int g = GlyphPixels(8);
    // Centres the glyph in the upper half; the lower one sits m further down. For an overlay of 16
    // by 22 and an 8 pixel glyph, m is 10, x is 4 and y is 1, so the down triangle starts at 11.
    const int x = (c.right - c.left - g) / 2, y = (m - c.top - g) / 2;
    DrawTriangle(dc, kUpTriangle, x, y);
    DrawTriangle(dc, kDownTriangle, x, y + m);
  }
  DrawLinePen(L_DARK_LINE, dc, c.left, m, c.right, m);
  DrawLinePen(L_DARK_LIGHT_LINE, dc, c.right - 1, c.top, c.right - 1, c.bottom);
  DrawLinePen(L_DARK_LIGHT_LINE, dc, c.left, c.bottom - 1, c.right, c.bottom - 1);
  DrawLinePen(L_DARK_LINE, dc, c.left, c.top, c.right - 1, c.top);
  DrawLinePen(L_DARK_LINE, dc, c.right - 2, c.top, c.right - 2, c.bottom - 1);
  DrawLinePen(L_DARK_LINE, dc, c.left, c.bottom - 2, c.right - 1, c.bottom - 2);
  if (!control_ || !IsWindowEnabled(control_)) PaintDisabledOverlay(dc, c);
  EndPaint(overlay_, &paint);
}

LRESULT CALLBACK LThemedUpDown::OverlayProc(HWND overlay, UINT message, WPARAM wParam, LPARAM lParam) {
  LThemedUpDown* self = OfOverlay(overlay);
  if (!self) return CallThemedPrevious(overlay, message, wParam, lParam);
  const HWND upDown = self->control_;
  const bool enabled = upDown && IsWindowEnabled(upDown);
  switch (message) {
    case WM_PAINT: self->Paint(); return 0;
    case WM_ERASEBKGND: return 0;
    case WM_MOUSEMOVE: {
      if (!enabled) break;
      RECT c = {};
      GetClientRect(overlay, &c);
      const bool lower = IsInLowerHalf(c, GET_Y_LPARAM(lParam));
      // Repaints just when the lit half changes. The second test is for the first move into the
      // upper half: both flags are still false, so downHot already equals lower and upHot has to
      // be checked too.
      if (self->downHot != lower || self->upHot == lower) {
        self->downHot = lower;
        self->upHot = !lower;
        InvalidateRect(overlay, nullptr, FALSE);
      }
      // The up-down first (it tracks the mouse itself, and one window per
      // thread is tracked); then ours, so that a half does not stay lit
      // after the mouse has gone.
      const LRESULT answer = SendMessageW(upDown, message, wParam, lParam);
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, overlay, 0};
      TrackMouseEvent(&track);
      return answer;
    }
    case WM_MOUSELEAVE:
      if (self->upHot || self->downHot) {
        self->upHot = self->downHot = false;
        InvalidateRect(overlay, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!enabled) break;
      RECT c = {};
      GetClientRect(overlay, &c);
      const bool lower = IsInLowerHalf(c, GET_Y_LPARAM(lParam));
      self->downPressed = lower;
      self->upPressed = !lower;
      InvalidateRect(overlay, nullptr, FALSE);
      // A double click is sent on as a plain press, so quick clicking keeps stepping. lParam needs
      // no conversion because the overlay covers the control's client area. The pressed flags are
      // cleared by WM_LBUTTONUP in UpDownProc.
      return SendMessageW(upDown, WM_LBUTTONDOWN, wParam, lParam);
    }
    case WM_ENABLE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_TIMER: return upDown ? SendMessageW(upDown, message, wParam, lParam) : 0;
    case WM_NCDESTROY: return EndOverlayWindow(self, overlay, message, wParam, lParam);
    default: break;
  }
  return CallThemedPrevious(overlay, message, wParam, lParam);
}

LRESULT CALLBACK LThemedUpDown::UpDownProc(HWND upDown, UINT message, WPARAM wParam, LPARAM lParam) {
  LThemedUpDown* self = OfUpDown(upDown);
  if (!self) {
    if (message == WM_DESTROY) return ThemedProcDestroy(upDown, message, wParam, lParam);
    return CallThemedPrevious(upDown, message, wParam, lParam);
  }
  switch (message) {
    case WM_MOVE: self->Move(); break;
    case WM_SIZE: self->Resize(); break;
    case WM_ENABLE:
      if (self->overlay_) InvalidateRect(self->overlay_, nullptr, FALSE);
      break;
    case WM_LBUTTONUP:
      self->upPressed = self->downPressed = self->upHot = self->downHot = false;
      if (self->overlay_) InvalidateRect(self->overlay_, nullptr, FALSE);
      break;
    case WM_WINDOWPOSCHANGED: {
      // The system's up-down never shows: showing it shows the drawn one.
      const LRESULT answer = CallThemedPrevious(upDown, message, wParam, lParam);
      if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) && self->overlay_) {
        // The style bit is cleared directly because ShowWindow with SW_HIDE would send a further
        // WM_SHOWWINDOW.
        SetWindowLongPtrW(upDown, GWL_STYLE, GetWindowLongPtrW(upDown, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
        ShowWindow(self->overlay_, SW_SHOW);
      }
      return answer;
    }
    case WM_SHOWWINDOW:
      if (wParam && self->overlay_) {
        ShowWindow(self->overlay_, SW_SHOW);
        // WS_VISIBLE is set only after this message, so clearing it has to wait for a posted one.
        PostMessageW(upDown, HideAgainMessage(), 0, 0);
      }
      break;
    case WM_DESTROY: {
      // Fetched before RestoreSubclass ends the subclass, because the control still needs its own
      // WM_DESTROY handling afterwards.
      const WNDPROC previous = StoredWindowProc(upDown, L_THEMED_PROC_PROPERTY);
      RestoreSubclass(upDown, L_THEMED_PROC_PROPERTY);
      DestroyControlOverlay(self, upDown);
      return previous ? CallWindowProcW(previous, upDown, message, wParam, lParam) : 0;
    }
    default:
      if (message == HideAgainMessage()) {
        SetWindowLongPtrW(upDown, GWL_STYLE, GetWindowLongPtrW(upDown, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
        return 0;
      }
      break;
  }
  return CallThemedPrevious(upDown, message, wParam, lParam);
}

bool ThemeUpDown(LWindow* window, UINT id) {
  const HWND upDown = ThemerTarget(window, id);
  if (!upDown) return false;
  // These come before the check for an already themed control; repeated calls are harmless, as
  // AddThemerHook does not add the same hook twice.
  AddThemerHook(window, WM_CTLCOLOREDIT, &OnThemedEditColour, id + 1);
  AddThemerHook(window, WM_CTLCOLORSTATIC, &OnThemedEditColour, id + 1);
  if (GetPropW(upDown, L_UP_DOWN_POINTER_PROPERTY)) return true;
  SetWindowLongPtrW(upDown, GWL_STYLE, GetWindowLongPtrW(upDown, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  if (!ThemeSubclassControl(upDown, &LThemedUpDown::UpDownProc)) return false;
  auto* object = new (std::nothrow) LThemedUpDown(upDown);
  if (!object) return false;
  if (!object->Overlay()) {
    delete object;
    return false;
  }
  // From here on UpDownProc finds the object; until then it passes messages through. WM_DESTROY
  // hands the object to DestroyControlOverlay.
  SetPropW(upDown, L_UP_DOWN_POINTER_PROPERTY, object);
  return true;
}
