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
  // Formats 0..3 only; the texture copies the pixels, so the image may go
  // away afterwards. Any other image gives a holder without a GDI+ brush.
  static LBrush* LBrushTexture(LImage& image);

  // Preset colours of the linear gradient (interpolation colours of the
  // radial one) at positions 0..1. The colour array starts opaque black, so
  // null colours give black stops. False (status kept) when GDI+ refuses or
  // the holder is not of that kind.
  bool SetLinearBlend(int count, const LColourAlpha* colours, const float* positions);
  bool SetRadialBlend(int count, const LColourAlpha* colours, const float* positions);
  // A new GDI solid brush and, for the solid kinds, the GDI+ colour; false
  // when either could not be changed.
  bool SetColour(COLORREF colour);
  bool SetColourAlpha(LColourAlpha colour);
  // The GDI+ solid colour; transparent black for the other kinds.
  LColourAlpha GetColourAlpha() const;
  void Free();

  HBRUSH Handle() const { return static_cast<HBRUSH>(object_); }
  // Null when GDI+ could not make the brush; drawing with it then does nothing.
  Gdiplus::GpBrush* GdiplusBrush() const { return gdiplus_; }
  int GetLastStatus() const { return status_; }

 private:
  LBrush() = default;
  bool Keep(int status);

  Gdiplus::GpBrush* gdiplus_ = nullptr;
  // Set when gdiplus_ is a solid fill, whose colour SetColour changes.
  bool solid_ = false;
  // The stock null brush is not deleted.
  bool stockGdi_ = false;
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

  // False when the context has no DC or GDI refuses; a pen already selected
  // elsewhere is released first.
  bool SelectIntoDc(LGdiDrawContext* context);
  void ReleaseFromDc();
  // False when the new pen could not be made (the holder then has none).
  bool SetColour(COLORREF colour);
  HPEN Handle() const { return pen_; }
  int Width() const { return width_; }
  HDC SelectedDc() const { return dc_; }

 private:
  LPen() = default;

  HPEN pen_ = nullptr;
  int width_ = 0;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};
