// The plain-GDI drawing context: the device context being painted and the
// paint rectangle. It is the base of the GDI+ context (LDrawContext), so the
// plain-GDI operations take either.
#pragma once

#include <windows.h>

class LGdiDrawContext {
 public:
  LGdiDrawContext() = default;
  // Deletes the GDI objects handed to the context.
  ~LGdiDrawContext();
  LGdiDrawContext(const LGdiDrawContext&) = delete;
  LGdiDrawContext& operator=(const LGdiDrawContext&) = delete;

  // The size of the target in pixels: the client rectangle of the DC's
  // window, else the paint rectangle; right - left + 1 by bottom - top + 1.
  virtual void GetSize(int* width, int* height);

  HDC Dc() const { return dc_; }
  void SetDc(HDC dc) { dc_ = dc; }
  PAINTSTRUCT& Paint() { return paint_; }
  const RECT& PaintRect() const { return paint_.rcPaint; }
  void SetPaintRect(const RECT& rect) { paint_.rcPaint = rect; }

  // Hands a GDI object to the context, which deletes it when destroyed.
  // False (and the object stays the caller's) when it is null or no list
  // node could be allocated.
  bool AddOwnedObject(HGDIOBJ object);

  // A window paint: BeginPaint into the paint record, the returned DC as the
  // target, transparent text background, and the paint rectangle kept to the
  // client width on the right and to 0 on the left. False when BeginPaint
  // gives no DC. EndWindowPaint ends it and forgets the DC.
  bool BeginWindowPaint(HWND window);
  void EndWindowPaint(HWND window);

  // Solid fills through a temporary brush: the whole paint rectangle, or the
  // rectangle x, y, width, height. False when GDI fails.
  bool FillRectColourGdi(COLORREF colour);
  bool FillRectGdi(COLORREF colour, int x, int y, int width, int height);
  // GradientFill of the rectangle (left, top, right, bottom) from colour1 at
  // the left (top) to colour2 at the right (bottom); false when it fails.
  bool GradientFillGdi(const RECT& rect, bool horizontal, COLORREF colour1, COLORREF colour2);
  // Width of the text on one line in the DC's font, plus (height + 5) / 6
  // when that font is italic, whose slant reaches past the advance.
  int MeasureTextWidthGdi(const wchar_t* text);
  // Height of the text laid out as DrawTextBreakingWords lays it out.
  int MeasureWrappedHeight(const wchar_t* text, int width);

 protected:
  struct OwnedNode {
    OwnedNode* next;
    HGDIOBJ object;
  };

  HDC dc_ = nullptr;
  PAINTSTRUCT paint_ = {};
  OwnedNode* owned_ = nullptr;
};
