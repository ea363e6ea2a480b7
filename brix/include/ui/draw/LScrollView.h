// A scrolling plain-GDI custom window whose content size and painting come
// from one operation: PaintContent is asked either to measure (nothing
// drawn, the content size reported) or to paint at the scroll position. The
// objects tree and the suite window build on it.
#pragma once

#include "ui/draw/LScrollingCustomWindow.h"

class LScrollView : public LScrollingCustomWindow {
 public:
  // measureOnly: only *contentWidth and *contentHeight are wanted. Otherwise
  // the content is drawn with (ScrollX(), ScrollY()) at the window's top-left
  // and the size may be updated as well.
  virtual void PaintContent(LGdiDrawContext* context, bool measureOnly, int* contentWidth, int* contentHeight) = 0;

  void DrawContent(LGdiDrawContext* context, int* contentHeight, int* contentWidth, bool measureOnly) override {
    PaintContent(context, measureOnly, contentWidth, contentHeight);
  }
};
