// Holders of GDI objects: the base that owns one object, brushes that carry
// a GDI brush and a GDI+ brush of the same colour, and GDI pens.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LGeometry.h"
#include "ui/draw/LColourAlpha.h"

class LImage;
class LGdiDrawContext;

namespace Gdiplus {
class GpBrush;
}  // namespace Gdiplus

// Owns one GDI object, deleted by the destructor.
class LGdiObject {
 public:
  LGdiObject() = default;
  explicit LGdiObject(HGDIOBJ object) : object_(object) {}
  virtual ~LGdiObject();
  LGdiObject(const LGdiObject&) = delete;
  LGdiObject& operator=(const LGdiObject&) = delete;

  HGDIOBJ Get() const { return object_; }
  // Deletes the held object and takes the new one.
  void Replace(HGDIOBJ object);

 protected:
  HGDIOBJ object_ = nullptr;
};

// A GDI brush (none for the gradient and texture kinds) together with a GDI+
// brush. A COLORREF gives an opaque GDI+ colour; the GDI brush never has
// alpha.
class LBrush : public LGdiObject {
 public:
  explicit LBrush(COLORREF colour);
  ~LBrush() override;

  static LBrush* LBrushFromColourAlpha(LColourAlpha colour);
  static LBrush* LBrushNull();
  static LBrush* LBrushHatch(COLORREF colour);
  // mode 1 mirrors the gradient (tile-flip), anything else tiles it.
  static LBrush* LBrushLinearGradient(LColourAlpha colour1, LColourAlpha colour2, LPointF point1, LPointF point2,
                                      int mode);
  static LBrush* LBrushRadialGradient(LPointF centre, LPointF radii, LPointF centreOffset, LColourAlpha centreColour,
                                      LColourAlpha edgeColour);
  static LBrush* LBrushTexture(const LImage& image);

  void SetLinearBlend(int count, const LColourAlpha* colours, const float* positions);
  void SetRadialBlend(int count, const LColourAlpha* colours, const float* positions);
  void SetColour(COLORREF colour);
  void SetColourAlpha(LColourAlpha colour);
  LColourAlpha GetColourAlpha() const;
  void Free();

  HBRUSH Handle() const { return static_cast<HBRUSH>(object_); }
  // Null when GDI+ could not make the brush; drawing with it then does nothing.
  Gdiplus::GpBrush* GdiplusBrush() const { return gdiplus_; }
  int GetLastStatus() const { return status_; }

 private:
  LBrush() = default;

  Gdiplus::GpBrush* gdiplus_ = nullptr;
  int status_ = 0;
};

// A GDI pen; while selected into a DC it remembers the DC and the object it
// replaced there.
class LPen {
 public:
  LPen(int width, COLORREF colour);
  static LPen* LPenDotted(COLORREF colour);
  static LPen* LPenDashed(int width, COLORREF colour);
  ~LPen();
  LPen(const LPen&) = delete;
  LPen& operator=(const LPen&) = delete;

  void SelectIntoDc(LGdiDrawContext* context);
  void ReleaseFromDc();
  void SetColour(COLORREF colour);
  HPEN Handle() const { return pen_; }

 private:
  LPen() = default;

  HPEN pen_ = nullptr;
  int width_ = 0;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};
