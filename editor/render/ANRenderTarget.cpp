#include "render/ANRenderTarget.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gen/LLog.h"
#include "gen/LMatrix4F.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

// The flat GDI+ brush inside the wrapper ANGradient::GetBrush makes. The
// wrapper keeps it private and our contexts draw through the flat interface;
// naming the member in an explicit instantiation is the one standard way in.
using NativeBrushMember = Gdiplus::GpBrush* Gdiplus::Brush::*;
NativeBrushMember NativeBrushOf();
template <NativeBrushMember member>
struct NativeBrushAccess {
  friend NativeBrushMember NativeBrushOf() { return member; }
};
template struct NativeBrushAccess<&Gdiplus::Brush::nativeBrush>;

Gdiplus::GpBrush* NativeBrush(const Gdiplus::Brush* brush) { return brush ? brush->*NativeBrushOf() : nullptr; }

LMatrix4F ToFloatMatrix(const ANMatrix& matrix) {
  LMatrix4F m;
  matrix.ToFloat16(m.m);
  return m;
}

void FillPathWithGradient(LDrawContext& context, const LGraphicsPath& path, const ANGradient& gradient,
                          uint8_t alpha, const LRectF& bounds) {
  Gdiplus::Brush* brush = nullptr;
  gradient.GetBrush(&brush, alpha, bounds.left, bounds.top, bounds.right, bounds.bottom);
  if (!brush) {
    // A gradient without stops fills opaque black.
    LBrush black(0);
    context.FillPath(path, black);
    return;
  }
  if (context.Graphics() && path.Handle())
    flat::GdipFillPath(context.Graphics(), NativeBrush(brush), path.Handle());
  delete brush;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

uint8_t AlphaOfOpacity(double opacity) {
  const double a = std::round(opacity * 255);
  return static_cast<uint8_t>(a < 0 ? 0 : (a > 255 ? 255 : a));
}

int EraserDabAlphaAt(double fraction) {
  // The dab's stops every 0.1 from the centre: 255 up to 0.6, 0 from 0.7 on,
  // linear between them.
  if (fraction <= 0.6) return 255;
  if (fraction >= 0.7) return 0;
  return static_cast<int>(std::lround((0.7 - fraction) / 0.1 * 255));
}

void MakeFlameGradient(ANGradient* gradient) {
  static const struct {
    float position;
    uint32_t argb;
  } kStops[5] = {{0.0f, 0xFF1CA8FF}, {0.4f, 0xFFFFD900}, {0.52f, 0xFFFF8352}, {0.65f, 0xFFF73D0A}, {1.0f, 0xFF020303}};
  gradient->ClearStops();
  for (const auto& s : kStops) {
    ANColor c;
    c.red = ((s.argb >> 16) & 0xFF) / 255.0;
    c.green = ((s.argb >> 8) & 0xFF) / 255.0;
    c.blue = (s.argb & 0xFF) / 255.0;
    if (!gradient->AppendStop(c, s.position)) return;
  }
}

void FillAndStrokePath(LDrawContext& context, const LGraphicsPath& path, const ANShapeFill& fill, COLORREF stroke,
                       const LPenStyle& style, double opacity, double width, bool doFill) {
  const uint8_t alpha = AlphaOfOpacity(opacity);
  if (doFill) {
    if (fill.gradient) {
      FillPathWithGradient(context, path, *fill.gradient, alpha, fill.bounds);
    } else {
      LBrush brush(fill.colour);
      brush.SetColourAlpha(LColourAlpha{fill.colour, alpha});
      context.FillPath(path, brush);
    }
  }
  if (width > 0) {
    LBrush pen(stroke);
    pen.SetColourAlpha(LColourAlpha{stroke, alpha});
    context.StrokePath(pen, path, static_cast<float>(width), &style);
  }
}

bool EraseDabs(LImage* shape, const ANEraserDabs& dabs, const ANMatrix& matrix) {
  if (!shape || shape->format != L_PIXEL_FORMAT_BGRA32 || !shape->GetBits()) return false;
  if (dabs.count == 0 || !dabs.centres) return true;
  const int w = shape->width, h = shape->height;
  ANMatrix inverse = matrix;
  if (!inverse.Invert()) return true;  // a flat matrix draws no shape to erase
  // What is left of the shape under all dabs drawn over each other.
  float* keep = new (std::nothrow) float[size_t(w) * size_t(h)];
  if (!keep) return false;
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) keep[i] = 1;
  for (uint32_t d = 0; d < dabs.count; ++d) {
    const ANPoint c = dabs.centres[d];
    const double r = d < dabs.radiusCount && dabs.radii ? dabs.radii[d] : 0.1;
    if (!(r > 0)) continue;
    // The dab's box on the image: the corners of its square mapped.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (int k = 0; k < 4; ++k) {
      double x = c.x + (k & 1 ? r : -r), y = c.y + (k & 2 ? r : -r);
      matrix.TransformPoint(&x, &y);
      left = x < left ? x : left;
      right = x > right ? x : right;
      top = y < top ? y : top;
      bottom = y > bottom ? y : bottom;
    }
    const int x0 = left < 0 ? 0 : (left > w ? w : static_cast<int>(left));
    const int y0 = top < 0 ? 0 : (top > h ? h : static_cast<int>(top));
    const int x1 = right < 0 ? 0 : (right >= w ? w : static_cast<int>(right) + 1);
    const int y1 = bottom < 0 ? 0 : (bottom >= h ? h : static_cast<int>(bottom) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        double sx = x + 0.5, sy = y + 0.5;
        inverse.TransformPoint(&sx, &sy);
        const double f = std::hypot(sx - c.x, sy - c.y) / r;
        const int a = EraserDabAlphaAt(f);
        if (a) keep[size_t(y) * w + x] *= 1.0f - a / 255.0f;
      }
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = shape->GetBits() + intptr_t(y) * shape->stride0;
    for (int x = 0; x < w; ++x) {
      const int erased = static_cast<int>(std::lround((1.0f - keep[size_t(y) * w + x]) * 255));
      if (erased == 0) continue;
      // The dab is black: its red adds nothing back.
      const int a = row[4 * x + 3] - erased;
      row[4 * x + 3] = static_cast<uint8_t>(a < 0 ? 0 : a);
    }
  }
  delete[] keep;
  return true;
}

// ---------------------------------------------------------------------------
// ANRenderSurface

ANRenderSurface::~ANRenderSurface() { ReplaceOffscreenSurface(&surface_, nullptr); }

bool ANRenderSurface::Begin(const LImageInfo& format) {
  ReplaceOffscreenSurface(&surface_, nullptr);
  width = format.width;
  height = format.height;
  image_.Clear();
  if (!image_.Allocate(format.format, width, height) || !image_.GetBits()) return false;
  image_.Erase();
  surface_ = new (std::nothrow) LOffscreenSurface(&image_);
  return surface_ && surface_->IsValid();
}

bool ANRenderSurface::Finish(LImage* out) {
  if (surface_) surface_->Flush();
  // The surface releases its GDI+ objects, so everything reaches the pixels.
  ReplaceOffscreenSurface(&surface_, nullptr);
  bool handed = false;
  if (out && image_.IsValid()) {
    image_.MoveTo(*out);
    handed = out->IsValid();
  }
  image_.Clear();
  return handed;
}

bool ANRenderSurface::CopyFormat(LImage* out) const {
  if (!out || !out->Allocate(image_.format, image_.width, image_.height) || !out->GetBits()) return false;
  out->Erase();
  return true;
}

LDrawContext& ANRenderSurface::Context() {
  if (!surface_) {
    image_.Clear();
    if (image_.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 10) && image_.GetBits()) image_.Erase();
    surface_ = new (std::nothrow) LOffscreenSurface(&image_);
    if (!surface_) {
      static LDrawContext idle;  // without graphics: every call returns at once
      return idle;
    }
  }
  return surface_->Context();
}

// ---------------------------------------------------------------------------
// ANRenderTarget

ANRenderTarget::ANRenderTarget(int32_t method) : method_(method) {
  if (method_ == AN_RENDER_OPENGL) {
    LogText(L"Render target: no OpenGL context can be made, drawing with GDI+ instead");
    method_ = AN_RENDER_GDIPLUS;
  }
}

ANRenderTarget::~ANRenderTarget() {
  while (clips_) {
    ANClipRect* next = clips_->next;
    delete clips_;
    clips_ = next;
  }
}

int ANRenderTarget::GetWidth() { return IsGdiplus() ? surface_.width : 0; }
int ANRenderTarget::GetHeight() { return IsGdiplus() ? surface_.height : 0; }

bool ANRenderTarget::BeginFrame(const LImageInfo& format) {
  if (!IsGdiplus()) return false;
  return surface_.Begin(format);
}

bool ANRenderTarget::EndFrame(LImage* out) {
  if (!IsGdiplus()) return false;
  return surface_.Finish(out);
}

void ANRenderTarget::Clear(LColourAlpha colour) {
  if (IsGdiplus()) surface_.Context().ClearAlpha(colour);
}

void ANRenderTarget::SetTransform(const ANMatrix& matrix) {
  if (IsGdiplus()) surface_.Context().SetTransform(ToFloatMatrix(matrix));
}

void ANRenderTarget::DrawImage(LImage& image, const ANMatrix& matrix, bool smooth, double opacity) {
  if (!IsGdiplus()) return;
  SetTransform(matrix);
  surface_.Context().DrawImageBuffer(image, 0, 0, static_cast<float>(image.width), static_cast<float>(image.height),
                                     static_cast<float>(opacity),
                                     smooth ? L_INTERPOLATION_BILINEAR : L_INTERPOLATION_NEAREST);
}

void ANRenderTarget::DrawBackgroundGradient(const ANGradient& gradient) {
  if (!IsGdiplus()) return;
  LDrawContext& context = surface_.Context();
  if (gradient.StopCount() == 0) {
    context.ClearAlpha(LColourAlpha{0, 255});
    return;
  }
  context.ResetTransform();
  const float w = static_cast<float>(surface_.width), h = static_cast<float>(surface_.height);
  LGraphicsPath frame;
  frame.AddRectangle(0, 0, w, h);
  FillPathWithGradient(context, frame, gradient, 255, LRectF{0, 0, w, h});
}

void ANRenderTarget::FillShape(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill,
                               COLORREF stroke, const LPenStyle& style, double opacity, double /*shapeOpacity*/,
                               double width, bool doFill) {
  if (!IsGdiplus()) return;
  SetTransform(matrix);
  FillAndStrokePath(surface_.Context(), path, fill, stroke, style, opacity, width, doFill);
}

void ANRenderTarget::DrawShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF fill, COLORREF stroke,
                               const LPenStyle& style, double opacity, double width) {
  if (path.GetPointCount() == 0) return;
  ANShapeFill solid;
  solid.colour = fill;
  FillShape(path, matrix, solid, stroke, style, opacity, 1.0, width, true);
}

void ANRenderTarget::DrawShapeGradient(const LGraphicsPath& path, const ANMatrix& matrix, const ANGradient& gradient,
                                       COLORREF stroke, const LPenStyle& style, const LRectF& bounds, double opacity,
                                       double width) {
  ANShapeFill fill;
  fill.gradient = &gradient;
  fill.bounds = bounds;
  FillShape(path, matrix, fill, stroke, style, opacity, 1.0, width, true);
}

void ANRenderTarget::StrokeShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF colour,
                                 const LPenStyle& style, double opacity, double width) {
  FillShape(path, matrix, ANShapeFill(), colour, style, opacity, 1.0, width, false);
}

void ANRenderTarget::StrokeOutside(const LGraphicsPath& strokePath, const LGraphicsPath& shapePath,
                                   const ANMatrix& matrix, COLORREF colour, const LPenStyle& style, double opacity,
                                   double width) {
  if (!IsGdiplus()) return;
  LDrawContext& context = surface_.Context();
  SetTransform(matrix);
  context.ExcludeClipPath(shapePath);
  if (width > 0) FillAndStrokePath(context, strokePath, ANShapeFill(), colour, style, opacity, width, false);
  // Back to the clip rectangles alone, so that later drawing stays inside them.
  if (clips_)
    ApplyClipStack();
  else
    context.ResetClip();
}

void ANRenderTarget::DrawErased(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix,
                                const ANShapeFill& fill, COLORREF stroke, const LPenStyle& style, double opacity,
                                double width) {
  if (!IsGdiplus()) return;
  const int w = GetWidth(), h = GetHeight();
  LImage shape;
  if (w <= 0 || h <= 0 || !shape.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !shape.GetBits()) return;
  shape.Erase();
  {
    LOffscreenSurface surface(&shape);
    if (!surface.IsValid()) return;
    surface.Context().SetTransform(ToFloatMatrix(matrix));
    FillAndStrokePath(surface.Context(), path, fill, stroke, style, opacity, width, true);
    surface.Flush();
  }
  if (!EraseDabs(&shape, dabs, matrix)) return;
  LDrawContext& context = surface_.Context();
  context.ResetTransform();
  // Pixel for pixel: the shape image has the frame's size.
  context.DrawImageBuffer(shape, 0, 0, static_cast<float>(w), static_cast<float>(h), 1.0f, L_INTERPOLATION_NEAREST);
}

void ANRenderTarget::DrawErasedShape(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix,
                                     COLORREF fill, COLORREF stroke, const LPenStyle& style, double opacity,
                                     double width) {
  ANShapeFill solid;
  solid.colour = fill;
  DrawErased(path, dabs, matrix, solid, stroke, style, opacity, width);
}

void ANRenderTarget::DrawErasedShapeGradient(const LGraphicsPath& path, const ANEraserDabs& dabs,
                                             const ANMatrix& matrix, const ANGradient& gradient, COLORREF stroke,
                                             const LPenStyle& style, const LRectF& bounds, double opacity,
                                             double width) {
  ANShapeFill fill;
  fill.gradient = &gradient;
  fill.bounds = bounds;
  DrawErased(path, dabs, matrix, fill, stroke, style, opacity, width);
}

// ---------------------------------------------------------------------------
// Clip rectangles

bool ANRenderTarget::PushClip(const ANClipRect& rect) {
  if (!IsGdiplus()) return false;
  ANClipRect* node = new (std::nothrow) ANClipRect(rect);
  if (!node) return false;
  node->next = clips_;
  clips_ = node;
  ApplyClipStack();
  return true;
}

void ANRenderTarget::PopClip() {
  if (!clips_) return;
  ANClipRect* top = clips_;
  clips_ = top->next;
  delete top;
  if (clips_)
    ApplyClipStack();
  else if (IsGdiplus())
    surface_.Context().ResetClip();
}

int ANRenderTarget::GetClipDepth() const {
  int n = 0;
  for (const ANClipRect* c = clips_; c; c = c->next) ++n;
  return n;
}

void ANRenderTarget::ApplyClipStack() {
  if (!IsGdiplus()) return;
  LDrawContext& context = surface_.Context();
  if (!context.Graphics()) return;
  bool first = true;
  for (const ANClipRect* c = clips_; c; c = c->next) {
    SetTransform(c->matrix);
    const Gdiplus::RectF box(static_cast<float>(c->x0), static_cast<float>(c->y0), static_cast<float>(c->x1 - c->x0),
                             static_cast<float>(c->y1 - c->y0));
    Gdiplus::GpRegion* region = nullptr;
    if (flat::GdipCreateRegionRect(&box, &region) != Gdiplus::Ok || !region) continue;
    flat::GdipSetClipRegion(context.Graphics(), region,
                            first ? Gdiplus::CombineModeReplace : Gdiplus::CombineModeIntersect);
    flat::GdipDeleteRegion(region);
    first = false;
  }
}

// ---------------------------------------------------------------------------
// Scratch drawing (OpenGL)

LDrawContext* ANRenderTarget::BeginScratch(LImage*, const ANMatrix&) { return nullptr; }

bool ANRenderTarget::EndScratch(LImage*) { return false; }
