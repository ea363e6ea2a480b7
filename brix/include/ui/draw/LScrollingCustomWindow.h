// A plain-GDI, double-buffered custom window whose content may be larger
// than the window. The derived class reports the content size and draws it
// at the current scroll position; the window keeps its own scroll bars
// (WS_VSCROLL, WS_HSCROLL of the "LPC" control) in step with it, turns
// scroll-bar actions and the mouse wheel into positions and scrolls the
// painted pixels with ScrollWindowEx.
//
// In a dark owner (LWindow::Themed) the system's light bars are covered by
// two owner-drawn statics of the owner, ids 301 (vertical) and 302
// (horizontal), painted by DrawThemedWindowScrollBar, and the window paints
// its own dark border.
#pragma once

#include <windows.h>

#include "ui/draw/LCustomWindow.h"

enum : UINT {
  L_DARK_VSCROLL_ID = 301,
  L_DARK_HSCROLL_ID = 302,
};

class LScrollingCustomWindow : public LBufferedCustomWindowGdi {
 public:
  // The base attach; in a dark owner the window gets WS_CLIPSIBLINGS and the
  // owner the two statics with their paint hooks. Then UpdateScrollBars.
  void Attach(LWindow* owner, UINT id) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // DrawContent at the current position.
  void DrawBuffered(LGdiDrawContext* context) override;

  // With measureOnly the content size is reported (either may be left as it
  // is for a direction that does not scroll); otherwise the content is drawn
  // with the window's top-left showing (ScrollX(), ScrollY()), and the size
  // may be updated.
  virtual void DrawContent(LGdiDrawContext* context, int* contentHeight, int* contentWidth, bool measureOnly) = 0;
  // After every position change: scrolls the window's pixels to the new
  // position.
  virtual void OnScrolled();

  // Measures the content and sets both bars' range and page, clamping the
  // positions; callers use it after the content size changed.
  void UpdateScrollBars();
  // Sets the position, clamped to 0 .. content - page.
  void SetVertScrollPos(int position);
  void SetHorzScrollPos(int position);
  // A scroll-bar code (SB_LINEUP ... SB_BOTTOM; SB_ENDSCROLL does nothing);
  // a line is a twentieth of the page, at least 1 pixel.
  void OnVScroll(int code);
  void OnHScroll(int code);
  // Lays the dark statics exactly over the shown bars (dark owner only).
  void PositionDarkScrollBars();

  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  int PageWidth() const { return pageWidth_; }
  int PageHeight() const { return pageHeight_; }
  int ContentWidth() const { return contentWidth_; }
  int ContentHeight() const { return contentHeight_; }

 private:
  bool Dark() const;
  HWND Sibling(UINT id) const;
  void SetBarPos(int bar, int position);
  void OnScroll(int bar, int code);
  void PaintDarkBorder();

  int scrollX_ = 0;
  int scrollY_ = 0;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  int contentWidth_ = 0;
  int contentHeight_ = 0;
  int shownX_ = 0;
  int shownY_ = 0;
};
