// Drag bars (splitters) that divide a window's client area, and the hooks
// that hand a window's non-client mouse messages to a handler object.
//
// A drag bar is not a window: its owner forwards WM_LBUTTONDOWN,
// WM_LBUTTONUP and WM_MOUSEMOVE to it with a = the mouse's client y and b =
// its client x. The bar shows its cursor near itself, draws an inverted
// dither band on the owner's window DC while it is dragged, keeps its
// position within [minimum ratio, maximum ratio] of the available length and
// remembers the position as a ratio, so that a new length keeps the
// proportion. The owner lays its panels out again when a drag ends.
#pragma once

#include <windows.h>

class LWindow;

class LDragBar {
 public:
  LDragBar();
  // Shows the cursor that was there before and releases the capture of a
  // drag still in progress.
  virtual ~LDragBar();
  LDragBar(const LDragBar&) = delete;
  LDragBar& operator=(const LDragBar&) = delete;

  // Called when a drag has ended; nothing in the base.
  virtual void OnDragEnded() {}
  // Each answers whether it handled the message.
  virtual bool OnLButtonDown(HWND window, int a, int b) = 0;
  virtual bool OnLButtonUp(HWND window, int a, int b) = 0;
  virtual bool OnMouseMove(HWND window, int a, int b) = 0;
  // Stores the available length; the first non-zero length takes the ratio
  // from the position, later ones move the position to the ratio.
  virtual void SetLength(int length);
  // Inverts the band at that position on the window (twice restores it).
  virtual void DrawFeedback(HWND window, int position) = 0;

  // Clamped to the ratio range of a known length; answers the stored value.
  int SetPosition(int position);
  // True without a band extent, or when the coordinate lies in the band.
  bool HitBand(int coordinate) const;
  void SetBand(int start, int extent) {
    bandStart_ = start;
    bandExtent_ = extent;
  }
  void SetRatioRange(double minimum, double maximum) {
    minRatio_ = minimum;
    maxRatio_ = maximum;
  }

  int Position() const { return position_; }
  int Length() const { return length_; }
  double Ratio() const { return ratio_; }
  bool Dragging() const { return dragging_; }
  bool CursorSwapped() const { return cursorSwapped_; }
  int FeedbackLength() const { return feedbackLength_; }

  // A press this close (or closer) grabs the bar.
  static constexpr int kGrabDistance = 4;

 protected:
  // The shared handling; p is the position coordinate, band the other one.
  bool Press(HWND window, int p, int band);
  bool Release(HWND window, int p, int band);
  bool Move(HWND window, int p, int band);
  // The length of the band when no extent is set, from the owner's client
  // area at the start of a drag.
  virtual int FeedbackLengthOf(HWND window) const = 0;
  // Fills a band rectangle (client coordinates) of the window with the
  // inverting checkerboard.
  static void InvertBand(HWND window, int x, int y, int width, int height);
  int Clamp(int position) const;

  bool dragging_ = false;
  bool cursorSwapped_ = false;
  bool near_ = false;
  int position_ = 0;
  int length_ = 0;
  int feedbackLength_ = 500;
  int bandStart_ = 0;
  int bandExtent_ = 0;
  double minRatio_ = 0.1;
  double maxRatio_ = 0.9;
  double ratio_ = 0;
  HCURSOR barCursor_ = nullptr;
  HCURSOR savedCursor_ = nullptr;
};

// A bar across the window: its position is a y, its band runs along x.
class LHorizontalDragBar : public LDragBar {
 public:
  LHorizontalDragBar();
  bool OnLButtonDown(HWND window, int a, int b) override { return Press(window, a, b); }
  bool OnLButtonUp(HWND window, int a, int b) override { return Release(window, a, b); }
  bool OnMouseMove(HWND window, int a, int b) override { return Move(window, a, b); }
  // 4 pixels high from 2 above the position.
  void DrawFeedback(HWND window, int position) override;

 protected:
  int FeedbackLengthOf(HWND window) const override;
};

// A bar down the window: its position is an x, its band runs along y.
class LVerticalDragBar : public LDragBar {
 public:
  LVerticalDragBar();
  bool OnLButtonDown(HWND window, int a, int b) override { return Press(window, b, a); }
  bool OnLButtonUp(HWND window, int a, int b) override { return Release(window, b, a); }
  bool OnMouseMove(HWND window, int a, int b) override { return Move(window, b, a); }
  // 4 pixels wide from the position.
  void DrawFeedback(HWND window, int position) override;

 protected:
  int FeedbackLengthOf(HWND window) const override;
};

// Receives a window's non-client mouse messages in window coordinates
// (relative to the window rectangle's top-left corner).
class LNonClientMouseHandler {
 public:
  virtual ~LNonClientMouseHandler() = default;
  virtual void OnNcLButtonDown(UINT hitTest, int x, int y) = 0;
  virtual void OnNcLButtonUp(UINT hitTest, int x, int y) = 0;
  virtual void OnNcMouseMove(UINT hitTest, int x, int y) = 0;
  virtual void OnNcMouseEnter() = 0;
  virtual void OnNcMouseLeave() = 0;
  // Set by the hooks while the mouse is tracked in the non-client area.
  bool tracking = false;
};

// Hooks WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCMOUSEMOVE and WM_NCMOUSELEAVE
// of the window for the handler; every hook answers 0 so that the default
// processing goes on. The first move asks for a leave notice and calls
// OnNcMouseEnter; the leave ends the tracking.
void SetNonClientMouseHooks(LWindow* window, LNonClientMouseHandler* handler);
// Removes those hooks.
void RemoveNonClientMouseHooks(LWindow* window, LNonClientMouseHandler* handler);
// A packed screen point (signed 16-bit halves) to window coordinates.
void ScreenToWindowPoint(LPARAM point, int* y, HWND window, int* x);
