/*
 * Runs a splitter bar that the user drags inside a window, and passes non-client mouse messages on
 * to a handler object. The owner feeds Press, Move and Release with the coordinate across the bar
 * and the one along it. A drag captures the mouse, draws an inverted strip as feedback and ends
 * with OnDragEnded. The position is also kept as a share of the length, so the bar moves along
 * when the window is resized. The two derived bars supply cursor, strip and strip length for their
 * direction.
 */
#include "ui/controls/LDragBar.h"

#include <windowsx.h>

#include <cstdlib>

#include "ui/window/LWindow.h"

LDragBar::LDragBar() = default;

// A bar destroyed in the middle of a drag must give back the cursor and the mouse capture.
LDragBar::~LDragBar() {
  if (cursorSwapped_ && savedCursor_) SetCursor(savedCursor_);
  if (dragging_) ReleaseCapture();
}

// Limits follow the length: with length 400 and a minRatio_ of 0.25 the lowest position is 100.
// Before a length is known, positions pass unchanged.
int LDragBar::Clamp(int position) const {
  if (length_ <= 0) return position;
  const int low = static_cast<int>(length_ * minRatio_);
  const int high = static_cast<int>(length_ * maxRatio_);
  if (position < low) return low;
  if (position > high) return high;
  return position;
}

int LDragBar::SetPosition(int position) {
  position_ = Clamp(position);
  return position_;
}

// The band is half open: start 10 and extent 20 take 10 to 29. Extent 0 means no limit.
bool LDragBar::HitBand(int coordinate) const {
  return bandExtent_ == 0 || (coordinate >= bandStart_ && coordinate < bandStart_ + bandExtent_);
}

// The first nonzero length with a nonzero position fixes the share: 200 of 800 gives 0.25, and
// length 1000 later puts the bar at 250. Resizing does not recompute the share, so rounding and
// clamping do not add up.
void LDragBar::SetLength(int length) {
  length_ = length;
  if (ratio_ == 0) {
    if (length != 0) ratio_ = double(position_) / length;
    return;
  }
  SetPosition(static_cast<int>(ratio_ * length));
}

// Starts a drag if the pointer is within kGrabDistance of the bar and inside the band. True means
// the press was used; a press during a drag counts as used.
bool LDragBar::Press(HWND window, int p, int band) {
  if (dragging_) return true;
  if (!HitBand(band)) return false;
  near_ = std::abs(position_ - p) <= kGrabDistance;
  if (!near_) return false;
  SetCapture(window);
  dragging_ = true;
  SetPosition(p);
  // Measured once per drag, so that each strip is erased at the length it was drawn with.
  feedbackLength_ = FeedbackLengthOf(window);
  DrawFeedback(window, position_);
  return true;
}

bool LDragBar::Move(HWND window, int p, int band) {
  // A drag follows the pointer wherever it goes; only the grab needs the band.
  if (!dragging_ && !HitBand(band)) return false;
  // Nearness is judged by the real pointer position, before clamping can pull it towards the bar.
  near_ = std::abs(position_ - p) <= kGrabDistance;
  p = Clamp(p);
  if (near_ || dragging_) {
    if (!cursorSwapped_) {
      // The cursor is saved only on entering; saving on each move would store the bar's own
      // cursor.
      savedCursor_ = SetCursor(barCursor_);
      cursorSwapped_ = true;
    } else {
      SetCursor(barCursor_);
    }
  } else if (cursorSwapped_) {
    SetCursor(savedCursor_);
    cursorSwapped_ = false;
  } else {
    return false;
  }
  if (dragging_ && p != position_) {
    // Drawing the strip again at the old place erases it. Both calls must come before the position
    // changes.
    DrawFeedback(window, position_);
    DrawFeedback(window, p);
    SetPosition(p);
  }
  return true;
}

bool LDragBar::Release(HWND window, int p, int band) {
  (void)band;
  // Released anywhere, a drag ends: a release outside the band must not
  // leave the mouse captured.
  if (!dragging_) return false;
  // Erases the last strip, then takes the clamped final position and the share that later resizes
  // use.
  DrawFeedback(window, position_);
  SetPosition(p);
  if (length_ > 0) ratio_ = double(position_) / length_;
  // Cleared before the capture is released and the owner is told, so code called from there sees
  // the drag as finished.
  dragging_ = false;
  ReleaseCapture();
  OnDragEnded();
  return true;
}

// Inverts a checkered strip; a second call with the same values restores the pixels. Coordinates
// come in relative to the client area and are shifted by the frame, because the window DC starts
// at the window's corner.
void LDragBar::InvertBand(HWND window, int x, int y, int width, int height) {
  if (!window || width <= 0 || height <= 0) return;
  // Client to window coordinates.
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  RECT frame = {};
  GetWindowRect(window, &frame);
  x += origin.x - frame.left;
  y += origin.y - frame.top;
  static const WORD kRows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  const HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kRows);
  const HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
  const HDC dc = GetWindowDC(window);
  if (dc && brush) {
    // Ties the pattern to the strip's corner, so both drawings of a strip match pixel for pixel.
    SetBrushOrgEx(dc, x, y, nullptr);
    const HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, x, y, width, height, PATINVERT);
    SelectObject(dc, previous);
  }
  if (dc) ReleaseDC(window, dc);
  if (brush) DeleteObject(brush);
  if (pattern) DeleteObject(pattern);
}

LHorizontalDragBar::LHorizontalDragBar() { barCursor_ = LoadCursorW(nullptr, IDC_SIZENS); }

// The strip is 4 pixels thick around the position: 100 covers rows 98 to 101.
void LHorizontalDragBar::DrawFeedback(HWND window, int position) {
  InvertBand(window, bandStart_, position - 2, bandExtent_ ? bandExtent_ : feedbackLength_, 4);
}

int LHorizontalDragBar::FeedbackLengthOf(HWND window) const {
  RECT client = {};
  GetClientRect(window, &client);
  return client.right;
}

LVerticalDragBar::LVerticalDragBar() { barCursor_ = LoadCursorW(nullptr, IDC_SIZEWE); }

// Here the strip begins at the position: 100 covers columns 100 to 103.
void LVerticalDragBar::DrawFeedback(HWND window, int position) {
  InvertBand(window, position, bandStart_, 4, bandExtent_ ? bandExtent_ : feedbackLength_);
}

int LVerticalDragBar::FeedbackLengthOf(HWND window) const {
  // A bar down the window spans its height.
  RECT client = {};
  GetClientRect(window, &client);
  return client.bottom;
}

// Non-client mouse hooks.

void ScreenToWindowPoint(LPARAM point, int* y, HWND window, int* x) {
  RECT frame = {};
  GetWindowRect(window, &frame);
  *x = GET_X_LPARAM(point) - frame.left;
  *y = GET_Y_LPARAM(point) - frame.top;
}

namespace {

LNonClientMouseHandler* HandlerOf(INT_PTR* user) { return reinterpret_cast<LNonClientMouseHandler*>(user[0]); }

// Non-client messages carry screen coordinates in lParam and the hit-test code in wParam; the
// handler gets the code and a point relative to the window's corner.
INT_PTR NcButtonDownHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  int x, y;
  ScreenToWindowPoint(params->lParam, &y, window->Window(), &x);
  HandlerOf(user)->OnNcLButtonDown(static_cast<UINT>(params->wParam), x, y);
  return 0;
}

INT_PTR NcButtonUpHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  int x, y;
  ScreenToWindowPoint(params->lParam, &y, window->Window(), &x);
  HandlerOf(user)->OnNcLButtonUp(static_cast<UINT>(params->wParam), x, y);
  return 0;
}

INT_PTR NcMouseMoveHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  LNonClientMouseHandler* handler = HandlerOf(user);
  // Windows reports leaving only on request and once per request, so the first move asks for it
  // and counts as entering. The enter call comes before the first move call.
  if (!handler->tracking) {
    TRACKMOUSEEVENT track = {};
    track.cbSize = sizeof track;
    track.dwFlags = TME_NONCLIENT | TME_LEAVE;
    track.hwndTrack = window->Window();
    TrackMouseEvent(&track);
    handler->OnNcMouseEnter();
    handler->tracking = true;
  }
  int x, y;
  ScreenToWindowPoint(params->lParam, &y, window->Window(), &x);
  handler->OnNcMouseMove(static_cast<UINT>(params->wParam), x, y);
  return 0;
}

INT_PTR NcMouseLeaveHook(LWindow*, const LMessageParams*, INT_PTR* user) {
  LNonClientMouseHandler* handler = HandlerOf(user);
  if (handler->tracking) {
    // The request is used up now; clearing the flag lets the next move ask again.
    handler->tracking = false;
    handler->OnNcMouseLeave();
  }
  return 0;
}

struct NcHook {
  UINT message;
  LMessageCallback callback;
};
constexpr NcHook kNcHooks[] = {{WM_NCLBUTTONDOWN, &NcButtonDownHook},
                               {WM_NCLBUTTONUP, &NcButtonUpHook},
                               {WM_NCMOUSEMOVE, &NcMouseMoveHook},
                               {WM_NCMOUSELEAVE, &NcMouseLeaveHook}};

}  // namespace

// The hooks keep the handler's bare address, so it must stay alive until RemoveNonClientMouseHooks
// has been called with the same window and handler.
void SetNonClientMouseHooks(LWindow* window, LNonClientMouseHandler* handler) {
  if (!window || !handler) return;
  for (const NcHook& hook : kNcHooks)
    AddMessageHandler(window->Hooks(), hook.message, hook.callback, reinterpret_cast<INT_PTR>(handler));
}

void RemoveNonClientMouseHooks(LWindow* window, LNonClientMouseHandler* handler) {
  if (!window || !handler) return;
  for (const NcHook& hook : kNcHooks)
    RemoveMessageHandler(window->Hooks(), hook.message, hook.callback, reinterpret_cast<INT_PTR>(handler));
}
