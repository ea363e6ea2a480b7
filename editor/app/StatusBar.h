// The status bar of the main window: one owner-drawn part drawn by the dark
// themed status bar procedure, placed along the bottom of the frame.
#pragma once

#include <windows.h>

class LWindow;

class LStatusBar {
 public:
  static constexpr UINT kControlId = 0xFFFF;

  LStatusBar() = default;
  LStatusBar(const LStatusBar&) = delete;
  LStatusBar& operator=(const LStatusBar&) = delete;

  // Makes the bar ("msctls_statusbar32", tool-tips, size grip, no vertical
  // move) in the frame, gives it the themed procedure and hooks the frame's
  // WM_DRAWITEM for its part. False when it cannot be made.
  bool Create(LWindow* frame);
  // The text of the single part, cut to 259 units. False without a bar or
  // when out of memory (the old text stays).
  bool SetText(const wchar_t* text);
  // When visible: the bar goes to the bottom of the given width, and bottom
  // moves up by its height.
  void Layout(int* bottom, int width);

  HWND Window() const { return window_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // True when the bar is painted by the themed procedure rather than by the
  // system.
  bool NeedsOwnPainting() const { return needsOwnPainting_; }

 private:
  HWND window_ = nullptr;
  bool visible_ = true;
  bool needsOwnPainting_ = false;
};
