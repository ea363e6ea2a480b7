/*
 * Draws fills, strokes, gradients and pictures into a frame with the processor's own raster, and
 * leaves to GDI+ what that raster would draw differently. Drawing happens between Begin and End;
 * outside that pair it is declined. The frame holds premultiplied pixels for the raster and
 * straight ones for GDI+, and Processor and GdiplusContext convert it when the drawing changes
 * hands. A drawing method that gives false has not done the drawing, which is then left to GDI+.
 * Clearing is put off until pixels are needed, which saves it when a background covers the frame.
 */
#include "render/ANProcessorTarget.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gen/LMatrix4F.h"
#include "image/LImageConvert.h"
#include "model/ANMatrix.h"
#include "model/ANValueTypes.h"
#include "render/ANBlendModes.h"
#include "render/ANCompositionRenderer.h"
#include "render/ANRenderTarget.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

// Divides a product of two bytes by 255 without a division, rounding down: 255 * 255 = 65025 gives
// 65280 >> 8 = 255, and 128 * 128 = 16384 gives 64.
inline uint32_t TargetDiv255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(a) + std::fabs(b)); }

// A matrix that keeps angles and scales both axes alike (a turn, a uniform
// scale, a translation, a mirror): a pen keeps its width under it.
bool IsSimilarity(const ANMatrix& m, double* scale) {
  const double a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5];
  const double xx = a * a + b * b, yy = c * c + d * d;
  // The dot product of the axes is tested as an offset from xx, so its tolerance grows with the
  // matrix. A quarter turn at scale 3 (0, 3, -3, 0) gives xx = yy = 9 and a product of 0, so the
  // scale is 3.
  if (!Near(xx, yy) || !Near(a * c + b * d + xx, xx) || !(xx > 0) || !std::isfinite(xx)) return false;
  *scale = std::sqrt(xx);
  return true;
}

LMatrix4F FloatMatrix(const ANMatrix& matrix) {
  LMatrix4F m;
  matrix.ToFloat16(m.m);
  return m;
}

// Takes 0x00RRGGBB and ignores the top byte. 0xFF8000 at alpha 128 becomes 0x80804000.
uint32_t Premultiplied(uint32_t bgr, uint32_t alpha) {
  return alpha << 24 | TargetDiv255((bgr >> 16 & 0xFF) * alpha) << 16 | TargetDiv255((bgr >> 8 & 0xFF) * alpha) << 8 |
         TargetDiv255((bgr & 0xFF) * alpha);
}

// A straight BGRA pixel, its alpha scaled, premultiplied, over a
// premultiplied one.
inline void OverStraight(uint8_t* d, uint32_t s, uint32_t alpha) {
  const uint32_t a = TargetDiv255((s >> 24) * alpha);
  if (a == 0) return;
  if (a == 255) {
    memcpy(d, &s, 4);
    return;
  }
  const uint32_t keep = 255 - a;
  d[0] = uint8_t(TargetDiv255((s & 0xFF) * a) + TargetDiv255(d[0] * keep));
  d[1] = uint8_t(TargetDiv255((s >> 8 & 0xFF) * a) + TargetDiv255(d[1] * keep));
  d[2] = uint8_t(TargetDiv255((s >> 16 & 0xFF) * a) + TargetDiv255(d[2] * keep));
  d[3] = uint8_t(a + TargetDiv255(d[3] * keep));
}

// A linear gradient brush as the drawing target makes it: from p0 to p1 in
// the shape's space, mirrored beyond its ends, at one alpha.
class LinearPaint : public ANRasterPaint {
 public:
  bool Init(const ANGradient& gradient, const LRectF& bounds, const ANMatrix& matrix, uint8_t alpha) {
    if (!BuildGradientTable(gradient, table_)) return false;
    const double w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    // The brush is made of floats.
    x0_ = float(bounds.left + w * gradient.fromX);
    y0_ = float(bounds.top + h * gradient.fromY);
    dx_ = float(bounds.left + w * gradient.toX) - x0_;
    dy_ = float(bounds.top + h * gradient.toY) - y0_;
    const double length2 = double(dx_) * dx_ + double(dy_) * dy_;
    if (!(length2 > 0) || !std::isfinite(length2)) return false;
    // With the direction divided by its squared length, one dot product gives the position along
    // the gradient: for an end 200 to the right dx_ is 0.005, and a point 50 along lands at 0.25.
    dx_ /= length2;
    dy_ /= length2;
    inverse_ = matrix;
    if (!inverse_.Invert()) return false;
    // The opacity goes into the table here, so Row gives finished premultiplied pixels and
    // FillInto passes 255 as the fill's alpha.
    for (uint32_t& c : table_) c = Premultiplied(c, alpha);
    return true;
  }
  void Row(int x, int y, int count, uint32_t* out) override {
    double u = x + 0.5, v = y + 0.5;
    inverse_.TransformPoint(&u, &v);
    // One pixel to the right, in the shape's space.
    const double su = inverse_.m[0], sv = inverse_.m[1];
    double t = (u - x0_) * dx_ + (v - y0_) * dy_;
    const double step = su * dx_ + sv * dy_;
    for (int i = 0; i < count; ++i, t += step) {
      // The absolute value mirrors at the start and the folding below at the further ends: t =
      // -0.3 reads as 0.3, 1.3 as 0.7 and 2.3 as 0.3. This keeps the index within the table.
      double m = std::fabs(t);
      if (!(m <= 1)) {  // NaN too
        // Mirrored beyond the ends; far beyond them the colour hardly matters.
        m = m < 1e9 ? m - 2.0 * double(int64_t(m * 0.5)) : 0;
        if (m > 1) m = 2 - m;
      }
      out[i] = table_[int(m * kRasterGradientSteps + 0.5)];
    }
  }

 private:
  uint32_t table_[kRasterGradientSteps + 1];
  ANMatrix inverse_;
  double x0_ = 0, y0_ = 0, dx_ = 0, dy_ = 0;
};

// Compares exactly, without a tolerance: an offset of 12 qualifies, 12.5 or a scale of 1.0001 does
// not. The outputs are set only on success.
bool IsWholeTranslation(const ANMatrix& m, int* dx, int* dy) {
  if (m.m[0] != 1 || m.m[5] != 1 || m.m[1] != 0 || m.m[4] != 0) return false;
  const double x = std::round(m.m[12]), y = std::round(m.m[13]);
  if (x != m.m[12] || y != m.m[13] || std::fabs(x) > 1e8 || std::fabs(y) > 1e8) return false;
  *dx = int(x);
  *dy = int(y);
  return true;
}

}  // namespace

ANProcessorCanvas::~ANProcessorCanvas() { DropSurface(); }

// The surface draws on frame_, so it has to finish and go before the frame is reallocated, handed
// out or destroyed.
void ANProcessorCanvas::DropSurface() {
  if (surface_) surface_->Flush();
  ReplaceOffscreenSurface(&surface_, nullptr);
}

bool ANProcessorCanvas::Begin(const LImageInfo& format) {
  DropSurface();
  drawing_ = false;
  gdiplusOnly_ = format.format != L_PIXEL_FORMAT_BGRA32;
  // A frame of the same size is taken over with its old pixels still in it, which is why a clear
  // is noted as owed below.
  const bool reuse = !gdiplusOnly_ && frame_.IsValid() && frame_.format == format.format &&
                     frame_.width == format.width && frame_.height == format.height && frame_.GetBits() &&
                     frame_.StridesHoldRows();
  if (!reuse) {
    frame_.Clear();
    if (!frame_.Allocate(format.format, format.width, format.height) || !frame_.GetBits()) return false;
  }
  if (gdiplusOnly_) frame_.Erase();
  clearPending_ = !gdiplusOnly_;
  straight_ = false;
  drawing_ = true;
  SetClip(nullptr);
  return true;
}

// Ends the drawing even when it gives false. A frame nothing was drawn into is still cleared here,
// so old pixels do not come out. A BGRA32 result has straight alpha.
bool ANProcessorCanvas::End(LImage* out) {
  DropSurface();
  if (!drawing_) return false;
  drawing_ = false;
  ClearPending();
  if (!gdiplusOnly_ && !straight_) UnpremultiplyImage(frame_);
  straight_ = true;
  if (!out) return false;
  // When out already has a matching buffer the two are swapped, and the next Begin of that size
  // can reuse it instead of allocating.
  if (out->IsValid() && out->format == frame_.format && out->width == frame_.width && out->height == frame_.height &&
      out->GetBits() && out->StridesHoldRows() && !gdiplusOnly_)
    out->Swap(frame_);
  else
    frame_.MoveTo(*out);
  return out->IsValid();
}

// Intersects the stack's rectangles into one box of whole pixels. Quarter turns and mirrors still
// give such a box; another turn sets turnedClip_, and drawing into the frame by the raster is
// declined until the next SetClip.
void ANProcessorCanvas::SetClip(const ANClipRect* stack) {
  box_.left = box_.top = 0;
  box_.right = frame_.width;
  box_.bottom = frame_.height;
  turnedClip_ = false;
  for (const ANClipRect* c = stack; c; c = c->next) {
    double x[4] = {c->x0, c->x1, c->x1, c->x0}, y[4] = {c->y0, c->y0, c->y1, c->y1};
    for (int i = 0; i < 4; ++i) c->matrix.TransformPoint(&x[i], &y[i]);
    // The matrix turns the rectangle: not a box of whole pixels.
    if (!(Near(x[0], x[3]) && Near(x[1], x[2]) && Near(y[0], y[1]) && Near(y[2], y[3])) &&
        !(Near(x[0], x[1]) && Near(x[2], x[3]) && Near(y[0], y[3]) && Near(y[1], y[2]))) {
      turnedClip_ = true;
      return;
    }
    const double left = std::fmin(x[0], x[2]), right = std::fmax(x[0], x[2]);
    const double top = std::fmin(y[0], y[2]), bottom = std::fmax(y[0], y[2]);
    // Pixels whose centres lie inside.
    auto edge = [](double v) {
      // The near edge is included and the far one left out: from 10.5 to 20.5 pixels 10 to 19 are
      // taken, as 20.5 is pixel 20's centre. Clips that share an edge thus share no pixel.
      const double e = std::ceil(v - 0.5);
      return int(e < -1e8 ? -1e8 : (e > 1e8 ? 1e8 : e));
    };
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
      // An empty box stays empty: later rectangles only raise left and lower right.
      box_.right = box_.left;
      continue;
    }
    box_.left = std::max(box_.left, edge(left));
    box_.right = std::min(box_.right, edge(right));
    box_.top = std::max(box_.top, edge(top));
    box_.bottom = std::min(box_.bottom, edge(bottom));
  }
}

bool ANProcessorCanvas::CoversFrame() const {
  return box_.left <= 0 && box_.top <= 0 && box_.right >= frame_.width && box_.bottom >= frame_.height;
}

void ANProcessorCanvas::ClearPending() {
  if (!clearPending_) return;
  clearPending_ = false;
  RasterClear(frame_, 0);
}

// Readies the frame for the raster. The flush must come before the conversion, or late GDI+ output
// would land as straight pixels in a premultiplied frame.
bool ANProcessorCanvas::Processor() {
  if (!drawing_ || gdiplusOnly_ || turnedClip_) return false;
  ClearPending();
  if (surface_) surface_->Flush();
  if (straight_) {
    PremultiplyImage(frame_);
    straight_ = false;
  }
  return true;
}

// The counterpart of Processor: makes the pixels straight and hands out a context on the same
// frame, good until Begin or End drops the surface. Clip and transform are reset, so the caller
// has to set its own each time.
LDrawContext* ANProcessorCanvas::GdiplusContext() {
  if (!drawing_) return nullptr;
  ClearPending();
  if (!gdiplusOnly_ && !straight_) {
    UnpremultiplyImage(frame_);
    straight_ = true;
  }
  if (!surface_) {
    surface_ = new (std::nothrow) LOffscreenSurface(&frame_);
    if (!surface_ || !surface_->IsValid()) {
      DropSurface();
      return nullptr;
    }
  }
  LDrawContext& context = surface_->Context();
  context.ResetClip();
  context.ResetTransform();
  return &context;
}

bool ANProcessorCanvas::Clear(LColourAlpha colour) {
  // A clear over the whole frame sets every pixel, so the owed clear would be wasted work.
  if (drawing_ && !turnedClip_ && CoversFrame()) clearPending_ = false;
  if (!Processor()) return false;
  const uint32_t c = colour.colour;
  // COLORREF keeps red in the low byte, the frame keeps blue there: 0x0080FF (red 255, green 128)
  // becomes 0xFF8000.
  const uint32_t bgr = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  const uint32_t fill = Premultiplied(bgr, colour.alpha);
  if (CoversFrame()) return RasterClear(frame_, fill);
  for (int y = std::max(0, box_.top); y < std::min(frame_.height, box_.bottom); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(frame_.GetBits() + intptr_t(y) * frame_.stride0);
    for (int x = std::max(0, box_.left); x < std::min(frame_.width, box_.right); ++x) row[x] = fill;
  }
  return true;
}

// Copies a flattened path into points_ and, in ends_, the point count after each contour: two
// triangles give 3 and 6. Both buffers are overwritten by each call, so they must be used before
// the next one.
bool ANProcessorCanvas::Contours(const LGraphicsPath& path) {
  points_.SetCount(0);
  ends_.SetCount(0);
  LPathIterator walk(path);
  if (!walk.IsReadable()) return false;
  int start = 0;
  auto close = [&]() {
    if (int(points_.count) > start && !ends_.PushBack(int(points_.count))) return false;
    start = int(points_.count);
    return true;
  };
  for (; !walk.AtEnd(); walk.Next()) {
    const int type = walk.SegmentType();
    if (type == 128) continue;
    if (type == 0 && !close()) return false;
    // The path was flattened: a curve left over is taken by its points.
    for (int i = 0; i < walk.SegmentPointCount(); ++i)
      if (!points_.PushBack(walk.SegmentPoints()[i])) return false;
  }
  return close();
}

bool ANProcessorCanvas::FillInto(LImage& into, const ANRasterBox& box, const LGraphicsPath& path,
                                 const ANMatrix& matrix, const ANShapeFill& fill, double opacity) {
  const uint8_t alpha = AlphaOfOpacity(opacity);
  LinearPaint linear;
  ANRasterPaint* paint = nullptr;
  uint32_t colour = fill.colour;
  uint8_t fillAlpha = alpha;
  if (fill.gradient) {
    // A path gradient (radial) is drawn by GDI+: its blend runs over the
    // triangles of the flattened rim, which this raster does not follow.
    if (fill.gradient->type == AN_GRADIENT_TYPE_RADIAL) return false;
    if (fill.gradient->StopCount() == 0) {
      // The drawing target fills a gradient without stops opaque black.
      colour = 0;
      fillAlpha = 255;
    } else {
      // A gradient of no length makes no GDI+ brush either.
      if (!linear.Init(*fill.gradient, fill.bounds, matrix, alpha)) return false;
      paint = &linear;
      fillAlpha = 255;
    }
  }
  LGraphicsPath flat(path);
  Gdiplus::FillMode mode = Gdiplus::FillModeAlternate;
  if (!path.Handle() || flat::GdipGetPathFillMode(path.Handle(), &mode) != Gdiplus::Ok) return false;
  // Flattened after the transform, so the 0.25 is measured in frame pixels and curves stay smooth
  // when the matrix enlarges them.
  if (!flat.Transform(FloatMatrix(matrix)) || !flat.Flatten(0.25f) || !Contours(flat)) return false;
  if (ends_.count == 0) return true;
  return raster_.FillContours(into, box, points_.data, ends_.data, int(ends_.count), mode == Gdiplus::FillModeAlternate,
                              colour, fillAlpha, paint);
}

bool ANProcessorCanvas::StrokeInto(LImage& into, const ANRasterBox& box, const LGraphicsPath& path,
                                   const ANMatrix& matrix, COLORREF colour, const LPenStyle& style, double opacity,
                                   double width) {
  if (!(width > 0)) return true;
  double scale = 0;
  // A pen under a matrix that stretches one axis more than the other is an
  // ellipse: GDI+ draws it.
  if (!IsSimilarity(matrix, &scale)) return false;
  // A pen 2 wide under a scale of 0.5 is 1 pixel and is left to GDI+; under a scale of 3 it is 6
  // pixels and drawn here.
  const double device = width * scale;
  // GDI+ draws pens of a pixel or less as single-pixel lines, which a
  // widened outline would show fainter.
  if (!(device > 1.5) || device > 1e6) return false;
  LGraphicsPath band(path);
  // The path is transformed first and then widened by the pen's width in pixels, which is right
  // only because the matrix scales both axes alike.
  if (!band.Transform(FloatMatrix(matrix)) || !band.Widen(&style, float(device)) || !Contours(band)) return false;
  if (ends_.count == 0) return true;
  // GDI+ fills a pen's outline by the winding rule.
  return raster_.FillContours(into, box, points_.data, ends_.data, int(ends_.count), false, colour,
                              AlphaOfOpacity(opacity), nullptr);
}

bool ANProcessorCanvas::FillPath(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill,
                                 double opacity) {
  if (turnedClip_ || !drawing_ || gdiplusOnly_) return false;
  // FillInto would decline a radial gradient too, but only after Processor had converted the frame
  // for nothing.
  if (fill.gradient && fill.gradient->type == AN_GRADIENT_TYPE_RADIAL) return false;
  if (!Processor()) return false;
  return FillInto(frame_, box_, path, matrix, fill, opacity);
}

bool ANProcessorCanvas::StrokePath(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF colour,
                                   const LPenStyle& style, double opacity, double width) {
  double scale = 0;
  if (turnedClip_ || !drawing_ || gdiplusOnly_ || !IsSimilarity(matrix, &scale) || !(width * scale > 1.5)) return false;
  if (!Processor()) return false;
  return StrokeInto(frame_, box_, path, matrix, colour, style, opacity, width);
}

// Draws fill and outline together into a separate image the size of the frame, leaving the frame
// itself untouched. The clip is not applied, so that is up to the caller. After false, out may
// hold a partial drawing.
bool ANProcessorCanvas::DrawShapeImage(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill,
                                       COLORREF stroke, const LPenStyle& style, double opacity, double width,
                                       LImage* out) {
  if (!drawing_ || gdiplusOnly_) return false;
  double scale = 0;
  if (fill.gradient && fill.gradient->type == AN_GRADIENT_TYPE_RADIAL) return false;
  if (width > 0 && (!IsSimilarity(matrix, &scale) || !(width * scale > 1.5))) return false;
  if (!out->Allocate(L_PIXEL_FORMAT_BGRA32, frame_.width, frame_.height) || !out->GetBits()) return false;
  RasterClear(*out, 0);
  ANRasterBox all;
  all.right = frame_.width;
  all.bottom = frame_.height;
  if (!FillInto(*out, all, path, matrix, fill, opacity)) return false;
  if (!StrokeInto(*out, all, path, matrix, stroke, style, opacity, width)) return false;
  UnpremultiplyImage(*out);
  return true;
}

bool ANProcessorCanvas::DrawBackgroundGradient(const ANGradient& gradient) {
  if (gradient.StopCount() == 0) return Clear(LColourAlpha{0, 255});
  // The frame-wide raster ignores clips; a radial background is a path
  // gradient (see FillInto).
  if (gradient.type == AN_GRADIENT_TYPE_RADIAL || !CoversFrame()) return false;
  // Every pixel is set.
  if (drawing_ && !turnedClip_) clearPending_ = false;
  if (!Processor()) return false;
  return RasterLinearGradient(frame_, gradient);
}

// True also stands for nothing to draw, such as an opacity of 0 or a matrix without an inverse;
// false means the picture was not drawn.
bool ANProcessorCanvas::DrawImage(LImage& source, const ANMatrix& matrix, int32_t interpolation, double opacity) {
  if (!source.IsValid() || !source.GetBits() || source.width <= 0 || source.height <= 0) return false;
  LImage* picture = &source;
  LImage converted;
  if (source.format != L_PIXEL_FORMAT_BGRA32) {
    // Pictures of other formats (24-bit files) in the frame's own, as GDI+
    // reads them.
    converted.SetInfo(source.Info());
    converted.SetFormat(L_PIXEL_FORMAT_BGRA32, source.width, source.height);
    if (!ConvertImage(source, converted) || !converted.GetBits()) return false;
    picture = &converted;
  }
  LImage& image = *picture;
  int dx = 0, dy = 0;
  const bool whole = IsWholeTranslation(matrix, &dx, &dy);
  // Every smoothed sampling of a turned or scaled picture is GDI+'s own:
  // under Wine its bilinear filter sits half a source pixel off the pixel
  // centres, and bicubic is its own kernel.
  if (!whole && interpolation != L_INTERPOLATION_NEAREST) return false;
  if (!Processor()) return false;
  const uint32_t alpha = AlphaOfOpacity(opacity);
  if (alpha == 0) return true;
  const int left = std::max(0, box_.left), top = std::max(0, box_.top);
  const int right = std::min(frame_.width, box_.right), bottom = std::min(frame_.height, box_.bottom);
  if (whole) {
    // Pixel for pixel: every sampling gives the source pixel itself.
    const int x0 = std::max(left, dx), x1 = int(std::min<int64_t>(right, int64_t(dx) + image.width));
    // The ends are summed in 64 bits so that a large offset cannot overflow. With dy = -5 and a
    // height of 20, rows 0 to 14 are drawn, starting from source row 5.
    const int y0 = std::max(top, dy), y1 = int(std::min<int64_t>(bottom, int64_t(dy) + image.height));
    for (int y = y0; y < y1; ++y) {
      const uint32_t* s = reinterpret_cast<const uint32_t*>(image.GetBits() + intptr_t(y - dy) * image.stride0) +
                          (x0 - dx);
      uint8_t* d = frame_.GetBits() + intptr_t(y) * frame_.stride0 + intptr_t(x0) * 4;
      for (int x = x0; x < x1; ++x, d += 4) OverStraight(d, *s++, alpha);
    }
    return true;
  }
  ANMatrix inverse = matrix;
  if (!inverse.Invert()) return true;
  // The picture's box in the frame.
  double bl = 1e300, bt = 1e300, br = -1e300, bb = -1e300;
  for (int k = 0; k < 4; ++k) {
    double x = k & 1 ? image.width : 0, y = k & 2 ? image.height : 0;
    matrix.TransformPoint(&x, &y);
    bl = std::fmin(bl, x);
    br = std::fmax(br, x);
    bt = std::fmin(bt, y);
    bb = std::fmax(bb, y);
  }
  if (!std::isfinite(bl) || !std::isfinite(br) || !std::isfinite(bt) || !std::isfinite(bb)) return true;
  const int x0 = std::max(left, int(std::fmax(std::floor(bl), -1e8)));
  const int x1 = std::min(right, int(std::fmin(std::ceil(br), 1e8)));
  const int y0 = std::max(top, int(std::fmax(std::floor(bt), -1e8)));
  const int y1 = std::min(bottom, int(std::fmin(std::ceil(bb), 1e8)));
  const int w = image.width, h = image.height;
  const uint8_t* bits = image.GetBits();
  const intptr_t stride = image.stride0;
  auto at = [&](int x, int y) {
    uint32_t v;
    memcpy(&v, bits + intptr_t(y) * stride + 4 * intptr_t(x), 4);
    return v;
  };
  for (int y = y0; y < y1; ++y) {
    double u = x0 + 0.5, v = y + 0.5;
    inverse.TransformPoint(&u, &v);
    uint8_t* d = frame_.GetBits() + intptr_t(y) * frame_.stride0 + intptr_t(x0) * 4;
    // One pixel to the right moves by the inverse's first row. At a scale of 2 that is 0.5:
    // centres 0.5, 1.5 and 2.5 fall on 0.25, 0.75 and 1.25, giving source pixels 0, 0 and 1. The
    // range test comes before the cut to int, which would turn -0.4 into 0.
    for (int x = x0; x < x1; ++x, d += 4, u += inverse.m[0], v += inverse.m[1]) {
      // Pixels whose centres fall on the picture take the one under them.
      if (u >= 0 && u < w && v >= 0 && v < h) OverStraight(d, at(int(u), int(v)), alpha);
    }
  }
  return true;
}
