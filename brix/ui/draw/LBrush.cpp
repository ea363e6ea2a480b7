/*
 * Lets one brush serve both GDI and GDI+ drawing by holding up to two native handles, object_ and
 * gdiplus_. The factories fill in one or both, and the setters change them later. GDI+ results are
 * left in status_, so a factory returns an object even when creation failed and the status tells
 * the difference. solid_ records that gdiplus_ is a solid fill, and stockGdi_ that object_ belongs
 * to the system and must not be deleted. LPen wraps one GDI pen and remembers the DC it is
 * selected into, so that it can be taken out again before it is deleted.
 */
#include "ui/draw/LBrush.h"

#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageGdiplus.h"
#include "ui/draw/LGdiDrawContext.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

LGdiObject::~LGdiObject() {
  if (object_) DeleteObject(object_);
}

// Takes ownership of object and deletes the handle held before. Passing the handle already held
// deletes nothing, and null just empties the holder.
void LGdiObject::Replace(HGDIOBJ object) {
  if (object_ && object_ != object) DeleteObject(object_);
  object_ = object;
}

namespace {

Gdiplus::GpSolidFill* MakeSolid(uint32_t argb, int* status) {
  Gdiplus::GpSolidFill* fill = nullptr;
  *status = flat::GdipCreateSolidFill(argb, &fill);
  return *status == Gdiplus::Ok ? fill : nullptr;
}

// The blend colours as ARGB: every entry opaque black until a given colour
// is written over it.
std::vector<Gdiplus::ARGB> BlendColours(int count, const LColourAlpha* colours) {
  std::vector<Gdiplus::ARGB> argb(count, 0xFF000000u);
  if (colours)
    for (int i = 0; i < count; i++) argb[i] = ToArgb(colours[i]);
  return argb;
}

// Whether a preset blend of count colours at the positions can go on the
// brush: it must be a gradient of the wanted kind.
bool TakesBlend(Gdiplus::GpBrush* brush, Gdiplus::BrushType wanted, int count, const float* positions) {
  // type has a value only once GdipGetBrushType has succeeded, so it must be compared last in the
  // chain.
  Gdiplus::GpBrushType type;
  return brush && count > 0 && positions && flat::GdipGetBrushType(brush, &type) == Gdiplus::Ok && type == wanted;
}

}  // namespace

bool LBrush::Keep(int status) {
  status_ = status;
  return status == Gdiplus::Ok;
}

LBrush::LBrush(COLORREF colour) { SetColour(colour); }

LBrush::~LBrush() { Free(); }

LBrush* LBrush::LBrushFromColourAlpha(LColourAlpha colour) {
  LBrush* brush = new LBrush();
  brush->SetColourAlpha(colour);
  return brush;
}

LBrush* LBrush::LBrushNull() {
  LBrush* brush = new LBrush();
  brush->object_ = GetStockObject(NULL_BRUSH);
  brush->stockGdi_ = true;
  // ARGB 0 is fully transparent, so the GDI+ side paints nothing, as NULL_BRUSH does. It is still
  // a solid fill, so SetColourAlpha can recolour it later.
  brush->gdiplus_ = MakeSolid(0, &brush->status_);
  brush->solid_ = brush->gdiplus_ != nullptr;
  return brush;
}

LBrush* LBrush::LBrushHatch(COLORREF colour) {
  LBrush* brush = new LBrush();
  // A non-zero top byte would turn a COLORREF into a palette reference, so only the three colour
  // bytes are passed.
  brush->object_ = CreateHatchBrush(HS_DIAGCROSS, colour & 0xFFFFFF);
  Gdiplus::GpHatch* hatch = nullptr;
  // The background colour 0 is transparent, so only the hatch lines are painted.
  if (brush->Keep(flat::GdipCreateHatchBrush(Gdiplus::HatchStyleDiagonalCross, ToArgb(colour), 0, &hatch)))
    brush->gdiplus_ = hatch;
  return brush;
}

LBrush* LBrush::LBrushLinearGradient(LColourAlpha colour1, LColourAlpha colour2, LPointF point1, LPointF point2,
                                     int mode) {
  LBrush* brush = new LBrush();
  const Gdiplus::PointF from(point1.x, point1.y), to(point2.x, point2.y);
  Gdiplus::GpLineGradient* line = nullptr;
  // Mode 1 mirrors alternate tiles, so the colours meet without a jump where the gradient repeats.
  // Any other mode starts again from colour1.
  const Gdiplus::WrapMode wrap = mode == 1 ? Gdiplus::WrapModeTileFlipXY : Gdiplus::WrapModeTile;
  if (brush->Keep(flat::GdipCreateLineBrush(&from, &to, ToArgb(colour1), ToArgb(colour2), wrap, &line)))
    brush->gdiplus_ = line;
  return brush;
}

LBrush* LBrush::LBrushRadialGradient(LPointF centre, LPointF radii, LPointF centreOffset, LColourAlpha centreColour,
                                     LColourAlpha edgeColour) {
  LBrush* brush = new LBrush();
  Gdiplus::GpPath* path = nullptr;
  if (!brush->Keep(flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path))) return brush;
  Gdiplus::GpPathGradient* gradient = nullptr;
  // The ellipse is given by its bounding box: centre (100, 50) with radii (30, 20) becomes left
  // 70, top 30, width 60 and height 40.
  if (brush->Keep(flat::GdipAddPathEllipse(path, centre.x - radii.x, centre.y - radii.y, 2 * radii.x, 2 * radii.y)) &&
      brush->Keep(flat::GdipCreatePathGradientFromPath(path, &gradient))) {
    brush->gdiplus_ = gradient;
    // The offset is subtracted: with centre (100, 50), an offset of (5, 0) puts the centre colour
    // at (95, 50).
    const Gdiplus::PointF middle(centre.x - centreOffset.x, centre.y - centreOffset.y);
    Gdiplus::ARGB surround = ToArgb(edgeColour);
    INT one = 1;
    // The first refused step ends the set-up with its status kept; the brush stays usable.
    const bool ok = brush->Keep(flat::GdipSetPathGradientCenterPoint(gradient, &middle)) &&
                    brush->Keep(flat::GdipSetPathGradientCenterColor(gradient, ToArgb(centreColour))) &&
                    brush->Keep(flat::GdipSetPathGradientSurroundColorsWithCount(gradient, &surround, &one)) &&
                    brush->Keep(flat::GdipSetPathGradientWrapMode(gradient, Gdiplus::WrapModeClamp));
    (void)ok;
  }
  // The path only serves to build the gradient, so it is deleted on success and failure alike.
  flat::GdipDeletePath(path);
  return brush;
}

LBrush* LBrush::LBrushTexture(LImage& image) {
  LBrush* brush = new LBrush();
  LNeverCancel never;
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (MakeGdiplusBitmap(image, never, &bitmap, false) != L_DONE) {
    brush->status_ = Gdiplus::InvalidParameter;
    return brush;
  }
  Gdiplus::GpTexture* texture = nullptr;
  if (brush->Keep(flat::GdipCreateTexture(bitmap, Gdiplus::WrapModeTile, &texture))) brush->gdiplus_ = texture;
  flat::GdipDisposeImage(bitmap);
  return brush;
}

bool LBrush::SetLinearBlend(int count, const LColourAlpha* colours, const float* positions) {
  // The cast below relies on this check having confirmed a linear gradient. A refused blend leaves
  // the brush unchanged.
  if (!TakesBlend(gdiplus_, Gdiplus::BrushTypeLinearGradient, count, positions))
    return Keep(Gdiplus::InvalidParameter);
  const std::vector<Gdiplus::ARGB> argb = BlendColours(count, colours);
  return Keep(
      flat::GdipSetLinePresetBlend(static_cast<Gdiplus::GpLineGradient*>(gdiplus_), argb.data(), positions, count));
}

bool LBrush::SetRadialBlend(int count, const LColourAlpha* colours, const float* positions) {
  if (!TakesBlend(gdiplus_, Gdiplus::BrushTypePathGradient, count, positions))
    return Keep(Gdiplus::InvalidParameter);
  const std::vector<Gdiplus::ARGB> argb = BlendColours(count, colours);
  return Keep(flat::GdipSetPathGradientPresetBlend(static_cast<Gdiplus::GpPathGradient*>(gdiplus_), argb.data(),
                                                   positions, count));
}

bool LBrush::SetColour(COLORREF colour) { return SetColourAlpha(LColourAlpha{colour, 255}); }

bool LBrush::SetColourAlpha(LColourAlpha colour) {
  HBRUSH gdi = CreateSolidBrush(colour.colour & 0xFFFFFF);
  // The stock brush has to be forgotten before Replace runs, because Replace deletes whatever
  // object_ still holds.
  if (stockGdi_) object_ = nullptr;
  stockGdi_ = false;
  Replace(gdi);
  if (!gdiplus_) {
    gdiplus_ = MakeSolid(ToArgb(colour), &status_);
    solid_ = gdiplus_ != nullptr;
  } else if (solid_) {
    Keep(flat::GdipSetSolidFillColor(static_cast<Gdiplus::GpSolidFill*>(gdiplus_), ToArgb(colour)));
  } else {
    // A gradient, hatch or texture cannot take a plain colour: the GDI+ brush stays as it is and
    // the call returns false.
    Keep(Gdiplus::WrongState);
  }
  return gdi && status_ == Gdiplus::Ok;
}

LColourAlpha LBrush::GetColourAlpha() const {
  Gdiplus::ARGB argb = 0;
  // Without a solid fill argb stays 0, which reads as transparent black. A fill of 0x80FF2010
  // gives red 255, green 32, blue 16 and alpha 128.
  if (solid_ && gdiplus_) flat::GdipGetSolidFillColor(static_cast<Gdiplus::GpSolidFill*>(gdiplus_), &argb);
  return LColourAlpha{RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF), uint8_t(argb >> 24)};
}

// Leaves the object empty, so calling it again does nothing. A stock brush is dropped from object_
// first, so that neither Replace nor the base destructor deletes it.
void LBrush::Free() {
  if (gdiplus_) flat::GdipDeleteBrush(gdiplus_);
  gdiplus_ = nullptr;
  solid_ = false;
  if (stockGdi_) object_ = nullptr;
  stockGdi_ = false;
  Replace(nullptr);
}

LPen::LPen(int width, COLORREF colour) : pen_(CreatePen(PS_SOLID, width, colour)), width_(width) {}

LPen* LPen::LPenDotted(COLORREF colour) {
  LPen* pen = new LPen();
  pen->pen_ = CreatePen(PS_DOT, 0, colour);
  return pen;
}

LPen* LPen::LPenDashed(int width, COLORREF colour) {
  LPen* pen = new LPen();
  pen->pen_ = CreatePen(PS_DASH, width, colour);
  pen->width_ = width;
  return pen;
}

LPen::~LPen() {
  ReleaseFromDc();
  if (pen_) DeleteObject(pen_);
}

// Releases any earlier selection first, so the pen is in at most one DC at a time. previous_ is
// stored only after a successful selection, which makes it the sign that there is something to
// undo.
bool LPen::SelectIntoDc(LGdiDrawContext* context) {
  ReleaseFromDc();
  if (!context || !context->Dc() || !pen_) return false;
  const HGDIOBJ previous = SelectObject(context->Dc(), pen_);
  if (!previous || previous == HGDI_ERROR) return false;
  dc_ = context->Dc();
  previous_ = previous;
  return true;
}

// Puts the DC's former pen back, since GDI will not delete a pen that is still selected. The DC
// must therefore still exist when this runs after a selection.
void LPen::ReleaseFromDc() {
  if (previous_) SelectObject(dc_, previous_);
  previous_ = nullptr;
  dc_ = nullptr;
}

bool LPen::SetColour(COLORREF colour) {
  // The old pen must leave its DC before it is deleted. The new one is not selected anywhere, so
  // SelectIntoDc has to be called again before drawing.
  ReleaseFromDc();
  if (pen_) DeleteObject(pen_);
  pen_ = CreatePen(PS_SOLID, width_, colour);
  return pen_ != nullptr;
}
