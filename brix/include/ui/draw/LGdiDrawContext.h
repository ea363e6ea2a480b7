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

 protected:
  HDC dc_ = nullptr;
  PAINTSTRUCT paint_ = {};
};
