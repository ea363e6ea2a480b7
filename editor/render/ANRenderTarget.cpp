/*
 * Draws a frame's shapes, images, gradients and clip rectangles through one of three back ends,
 * settled in the constructor: GDI+, OpenGL or the processor. BeginFrame readies the pixels, the
 * drawing calls add to them, and EndFrame drops leftover clips and hands out the image. The
 * processor tries a call first, and what it declines GDI+ draws over the same pixels. OpenGL takes
 * images as textures, while shapes are first drawn by GDI+ on a scratch surface and then laid over
 * the frame as an image. The clip rectangles form a linked stack owned by the target, which is
 * applied again as a whole whenever it changes.
 */
#include "render/ANRenderTarget.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gen/LLog.h"
#include "gen/LMatrix4F.h"
#include "render/ANProcessorTarget.h"
#include "render/LGLContext.h"
#include "render/LGLTexture.h"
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
// Only declared here: the body is the friend inside NativeBrushAccess, which comes into being with
// the explicit instantiation below. Access rules are not applied to the names in such an
// instantiation, so the private member may stand there.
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

// GetBrush hands over a new brush, which is deleted here after the fill. The path goes through the
// flat call because the brush is a bare GDI+ object and not an LBrush.
void FillPathWithGradient(LDrawContext& context, const LGraphicsPath& path, const ANGradient& gradient, uint8_t alpha,
                          const LRectF& bounds) {
  Gdiplus::Brush* brush = nullptr;
  gradient.GetBrush(&brush, alpha, bounds.left, bounds.top, bounds.right, bounds.bottom);
  if (!brush) {
    // A gradient without stops fills opaque black.
    LBrush black(0);
    context.FillPath(path, black);
    return;
  }
  if (context.Graphics() && path.Handle()) flat::GdipFillPath(context.Graphics(), NativeBrush(brush), path.Handle());
  delete brush;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

uint8_t AlphaOfOpacity(double opacity) {
  // Rounds to the nearest step and clamps before the cast: 0.5 gives 127.5 and so 128, 1.2 gives
  // 306 and so 255, and a negative opacity gives 0.
  const double a = std::round(opacity * 255);
  // Not a number counts as fully transparent.
  return static_cast<uint8_t>(a >= 0 ? (a > 255 ? 255 : a) : 0);
}

int EraserDabAlphaAt(double fraction) {
  // The dab's stops every 0.1 from the centre: 255 up to 0.6, 0 from 0.7 on,
  // linear between them.
  if (fraction <= 0.6) return 255;
  if (fraction >= 0.7) return 0;
  // At 0.62 this is 0.08 / 0.1 * 255 = 204. The early returns above keep the result between 0 and
  // 255.
  return static_cast<int>(std::lround((0.7 - fraction) / 0.1 * 255));
}

// Replaces whatever stops the gradient had. If one cannot be appended the rest are left out, and
// the gradient keeps those added so far.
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

// Draws under the transform and clip the context already has, so callers set both first. The
// stroke comes after the fill and covers its edge; as each gets the same alpha, the fill shows
// through the inner half of a half-transparent stroke. A width of zero or less draws no stroke.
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

// Lowers only the alpha bytes, so the image must hold straight alpha; premultiplied colours would
// no longer match. False means an unusable image or no memory, and the shape is then unchanged.
// Having no dabs counts as success.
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
    // A dab without a radius of its own gets 0.1, in the same units as its centre.
    const double r = d < dabs.radiusCount && dabs.radii ? dabs.radii[d] : 0.1;
    // Dabs come from project files: one that is not a finite circle erases nothing.
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y)) continue;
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
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) continue;
    // Clamped before the cast, because converting a double beyond the range of int is undefined.
    // The right and bottom limits are exclusive: on an image 100 wide, a dab from -3.2 to 40.7
    // covers columns 0 to 40, with x0 = 0 and x1 = 41.
    const int x0 = left < 0 ? 0 : (left > w ? w : static_cast<int>(left));
    const int y0 = top < 0 ? 0 : (top > h ? h : static_cast<int>(top));
    const int x1 = right < 0 ? 0 : (right >= w ? w : static_cast<int>(right) + 1);
    const int y1 = bottom < 0 ? 0 : (bottom >= h ? h : static_cast<int>(bottom) + 1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // The pixel's centre is taken back into the shape's own space, where the dab is a true
        // circle. A matrix that stretches or skews therefore turns the dab into the matching
        // ellipse, with its soft edge stretched alike.
        double sx = x + 0.5, sy = y + 0.5;
        inverse.TransformPoint(&sx, &sy);
        const double f = std::hypot(sx - c.x, sy - c.y) / r;
        const int a = EraserDabAlphaAt(f);
        // Overlapping dabs multiply what is left: two that each erase 128 keep (127 / 255)
        // squared, about 0.25, so the soft edges build up without ever going below zero.
        if (a) keep[size_t(y) * w + x] *= 1.0f - a / 255.0f;
      }
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = shape->GetBits() + intptr_t(y) * shape->stride0;
    for (int x = 0; x < w; ++x) {
      // The erased amount is subtracted from the alpha and not scaled by it. With 0.6 kept it is
      // 102, which takes an alpha of 200 down to 98 and an alpha of 80 to 0.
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

// Puts a new GDI+ surface over image_, whose pixels must already be allocated and must stay in
// place while the surface lives. After a failure surface_ may be null or hold an invalid surface,
// which is why Reuse tests for both.
bool ANRenderSurface::MakeSurface() {
  ReplaceOffscreenSurface(&surface_, nullptr);
  stateSaved_ = false;
  surface_ = new (std::nothrow) LOffscreenSurface(&image_);
  if (!surface_ || !surface_->IsValid()) return false;
  // A surface whose state cannot be put back is made again for every frame.
  Gdiplus::GraphicsState state = 0;
  stateSaved_ = flat::GdipSaveGraphics(surface_->Context().Graphics(), &state) == Gdiplus::Ok;
  freshState_ = state;
  return true;
}

// Spares a new surface and new pixels for each frame when size and format are unchanged. Restoring
// the saved state drops the transform, clip and modes the last frame left behind. On false, Begin
// makes everything afresh.
bool ANRenderSurface::Reuse(const LImageInfo& format) {
  if (!surface_ || !surface_->IsValid() || !stateSaved_ || !image_.IsValid() || !image_.GetBits() ||
      image_.format != format.format || image_.width != format.width || image_.height != format.height)
    return false;
  LDrawContext& context = surface_->Context();
  Gdiplus::GpGraphics* graphics = context.Graphics();
  // Restoring pops the saved state; it is saved again for the next frame.
  Gdiplus::GraphicsState state = 0;
  if (flat::GdipRestoreGraphics(graphics, freshState_) != Gdiplus::Ok ||
      flat::GdipSaveGraphics(graphics, &state) != Gdiplus::Ok) {
    stateSaved_ = false;
    return false;
  }
  freshState_ = state;
  context.ClearLastStatus();
  // The last frame was flushed when it was handed out: the pixels are the
  // image's alone until the next drawing call.
  image_.Erase();
  return true;
}

// Starts a transparent frame. The width and height are stored before anything can fail, so they
// tell the size asked for even when the answer is false.
bool ANRenderSurface::Begin(const LImageInfo& format) {
  drawing_ = false;
  width = format.width;
  height = format.height;
  if (Reuse(format)) {
    drawing_ = true;
    return true;
  }
  // The surface goes first, since it draws into the pixels that image_ gives up on the next line.
  ReplaceOffscreenSurface(&surface_, nullptr);
  image_.Clear();
  if (!image_.Allocate(format.format, width, height) || !image_.GetBits()) return false;
  image_.Erase();
  drawing_ = MakeSurface();
  return drawing_;
}

// Ends the frame whatever the outcome, so a second call answers false. The flush must come before
// the image is handed on, because GDI+ may still hold drawing that has not reached the pixels. The
// surface itself stays for Reuse.
bool ANRenderSurface::Finish(LImage* out) {
  if (!drawing_) return false;
  drawing_ = false;
  if (surface_) surface_->Flush();
  return out && image_.IsValid() && out->Assign(image_) && out->IsValid();
}

// Takes over the size and format but not the pixels: out becomes a transparent image.
bool ANRenderSurface::CopyFormat(LImage* out) const {
  if (!out || !out->Allocate(image_.format, image_.width, image_.height) || !out->GetBits()) return false;
  out->Erase();
  return true;
}

// Gives callers something to draw on even when no frame was begun: a 10 by 10 image then stands
// behind the context. Its size is checked by Reuse like any other, so a Begin for another size
// replaces it. The width and height members are not touched.
LDrawContext& ANRenderSurface::Context() {
  if (!surface_) {
    image_.Clear();
    if (image_.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 10) && image_.GetBits()) image_.Erase();
    MakeSurface();
    if (!surface_) {
      static LDrawContext idle;  // without graphics: every call returns at once
      return idle;
    }
  }
  return surface_->Context();
}

// ---------------------------------------------------------------------------
// ANRenderTarget

namespace {

// Source-over for colour and alpha alike keeps the frame premultiplied
// (colour x alpha) while straight textures are drawn into it; glBlendFunc
// alone would square the alpha of what is drawn.
using BlendFuncSeparateProc = void(APIENTRY*)(GLenum, GLenum, GLenum, GLenum);

// wglGetProcAddress answers a generic pointer; the cast goes through void*.
BlendFuncSeparateProc FindBlendFuncSeparate(const char* name) {
  return reinterpret_cast<BlendFuncSeparateProc>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// An OpenGL context must be current, for the lookup as well as for the blend calls. A pointer once
// found is kept for all later frames. Drawing alpha 0.5 on an empty pixel stores 0.5 with separate
// functions, but 0.25 through the plain glBlendFunc fallback.
void SetSourceOverBlend() {
  static BlendFuncSeparateProc separate = FindBlendFuncSeparate("glBlendFuncSeparate");
  if (!separate) separate = FindBlendFuncSeparate("glBlendFuncSeparateEXT");
  if (separate)
    separate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  else
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The read-back frame holds colour x alpha; images are straight.
void Unpremultiply(LImage* image) {
  if (!image || image->format != L_PIXEL_FORMAT_BGRA32 || !image->GetBits()) return;
  for (int y = 0; y < image->height; ++y) {
    uint8_t* p = image->GetBits() + intptr_t(y) * image->stride0;
    for (int x = 0; x < image->width; ++x, p += 4) {
      const int a = p[3];
      // Skipping zero avoids a division by it, and at 255 the colour already is the straight one.
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        // Adding half of the alpha rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. A colour that rounding has left above its alpha would pass 255, so it is
        // clamped.
        const int v = (p[c] * 255 + a / 2) / a;
        p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace

// Made only when OpenGL is still the choice after ChooseRenderMode; for the other methods gl_ has
// nothing to hold.
struct ANRenderTarget::GLState {
  LGLOffscreen offscreen;
};

// When an object cannot be allocated, method_ goes back to GDI+, so that it does not name a back
// end whose pointer is null. The drawing calls rely on this and use processor_ and gl_ without
// testing them.
ANRenderTarget::ANRenderTarget(int32_t method) : method_(method) {
  if (method_ == AN_RENDER_PROCESSOR) {
    processor_ = new (std::nothrow) ANProcessorCanvas;
    if (!processor_) {
      LogText(L"Render target: out of memory for the processor's frame; frames are drawn with GDI+");
      method_ = AN_RENDER_GDIPLUS;
    }
    return;
  }
  if (method_ != AN_RENDER_OPENGL) return;
  // Where no context can be made the choice is logged and GDI+ draws.
  method_ = ChooseRenderMode(method_);
  if (method_ == AN_RENDER_OPENGL) {
    gl_ = new (std::nothrow) GLState;
    if (!gl_) {
      LogText(L"Render target: out of memory for the OpenGL surface; frames are drawn with GDI+");
      method_ = AN_RENDER_GDIPLUS;
    }
  }
}

// A frame that was begun but not ended may leave clips behind. They are freed directly, because
// PopClip would also apply the remaining ones to a back end that is going away.
ANRenderTarget::~ANRenderTarget() {
  while (clips_) {
    ANClipRect* next = clips_->next;
    delete clips_;
    clips_ = next;
  }
  delete gl_;
  delete processor_;
}

// Under OpenGL the size is that of the current viewport, so it is right only while this target's
// context is current and its surface bound.
int ANRenderTarget::GetWidth() {
  if (IsGdiplus()) return surface_.width;
  if (IsProcessor()) return processor_->Width();
  if (!IsOpenGL()) return 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return viewport[2];
}

int ANRenderTarget::GetHeight() {
  if (IsGdiplus()) return surface_.height;
  if (IsProcessor()) return processor_->Height();
  if (!IsOpenGL()) return 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return viewport[3];
}

// For OpenGL, texturing and blending stay on for the whole frame. Code that turns one of them off
// for a moment, as Clear and ApplyClipStack do, has to turn it on again before it returns.
bool ANRenderTarget::BeginFrame(const LImageInfo& format) {
  if (IsGdiplus()) return surface_.Begin(format);
  if (IsProcessor()) return processor_->Begin(format);
  if (!IsOpenGL()) return false;
  if (!gl_->offscreen.Bind(format, 0)) return false;
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  SetSourceOverBlend();
  return true;
}

// Clips the caller left pushed are popped while the back end is still drawing, since PopClip also
// resets its clip or stencil test. Without an out image the OpenGL frame is still read, into one
// that is thrown away, and the answer is false.
bool ANRenderTarget::EndFrame(LImage* out) {
  // The clip stack is empty between frames.
  while (clips_) PopClip();
  if (IsGdiplus()) return surface_.Finish(out);
  if (IsProcessor()) return processor_->End(out);
  if (!IsOpenGL()) return false;
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  LImage discard;
  const bool read = gl_->offscreen.Context().ReadBack(out ? out : &discard, true);
  if (read && out) Unpremultiply(out);
  return read && out && out->IsValid();
}

// Null under OpenGL, which the drawing calls take as the sign to go the other road. The
// processor's context arrives with its clip reset, so the clip stack is put on again each time.
// That may leave a clip's matrix as the transform, so callers set their own afterwards.
LDrawContext* ANRenderTarget::GdiplusContext() {
  if (IsGdiplus()) return &surface_.Context();
  if (!IsProcessor()) return nullptr;
  LDrawContext* context = processor_->GdiplusContext();
  if (context && clips_) ApplyClipRects(*context);
  return context;
}

void ANRenderTarget::Clear(LColourAlpha colour) {
  if (IsProcessor() && processor_->Clear(colour)) return;
  if (LDrawContext* context = GdiplusContext()) {
    context->ClearAlpha(colour);
  } else if (IsOpenGL()) {
    const float a = colour.alpha / 255.0f;
    // The OpenGL frame is premultiplied, so the colour is too: a red of 200 at alpha 128 is
    // cleared to 0.784 * 0.502, about 0.39.
    const float r = GetRValue(colour.colour) / 255.0f * a, g = GetGValue(colour.colour) / 255.0f * a,
                b = GetBValue(colour.colour) / 255.0f * a;
    if (!clips_) {
      glClearColor(r, g, b, a);
      glClear(GL_COLOR_BUFFER_BIT);
      return;
    }
    // GDI+ clears inside the clip only; glClear would ignore the stencil, so
    // the clip's pixels are overwritten by an unblended quad instead.
    const double w = GetWidth(), h = GetHeight();
    // With no object matrix the quad's corners are frame pixels, so it covers the whole frame and
    // the stencil alone decides what changes.
    SetTransform(ANMatrix());
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(r, g, b, a);
    glVertex3d(0, 0, 0);
    glVertex3d(w, 0, 0);
    glVertex3d(w, h, 0);
    glVertex3d(0, h, 0);
    glEnd();
    // The current colour outlasts the quad; left as it was, it could tint textures drawn later.
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
  }
}

// Does nothing for the processor, whose drawing calls are given the matrix themselves. Under
// OpenGL the matrix is joined with a projection over the frame's pixels, so vertices can be given
// in the object's own units.
void ANRenderTarget::SetTransform(const ANMatrix& matrix) {
  if (IsGdiplus()) {
    surface_.Context().SetTransform(ToFloatMatrix(matrix));
  } else if (IsOpenGL()) {
    LMatrix4F ortho;
    ortho.SetOrtho(0, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()), 0);
    const LMatrix4F object = ToFloatMatrix(matrix);
    LMatrix4F product;
    LMatrix4F::Multiply(object, &product, ortho);
    LGLContext& context = gl_->offscreen.Context();
    memcpy(context.objectMatrix, product.m, sizeof product.m);
    context.ApplyProjection();
  }
}

void ANRenderTarget::DrawImage(LImage& image, const ANMatrix& matrix, bool smooth, double opacity) {
  DrawImageWithMode(image, matrix, smooth ? L_INTERPOLATION_BILINEAR : L_INTERPOLATION_NEAREST, opacity);
}

// A mode outside the known range is drawn as bilinear. The processor is asked first, then GDI+,
// and OpenGL is reached last.
void ANRenderTarget::DrawImageWithMode(LImage& image, const ANMatrix& matrix, int32_t interpolation, double opacity) {
  if (interpolation < L_INTERPOLATION_NEAREST || interpolation > L_INTERPOLATION_HQ_BICUBIC)
    interpolation = L_INTERPOLATION_BILINEAR;
  const bool smooth = interpolation != L_INTERPOLATION_NEAREST;
  if (IsProcessor() && processor_->DrawImage(image, matrix, interpolation, opacity)) return;
  if (LDrawContext* gdiplus = GdiplusContext()) {
    LDrawContext& context = *gdiplus;
    context.SetTransform(ToFloatMatrix(matrix));
    // Source pixels are squares whose corners sit on whole coordinates, as
    // texels do; GDI+ would otherwise sample half a source pixel off.
    Gdiplus::PixelOffsetMode previous = Gdiplus::PixelOffsetModeDefault;
    if (context.Graphics()) {
      flat::GdipGetPixelOffsetMode(context.Graphics(), &previous);
      flat::GdipSetPixelOffsetMode(context.Graphics(), Gdiplus::PixelOffsetModeHalf);
    }
    context.DrawImageBuffer(image, 0, 0, static_cast<float>(image.width), static_cast<float>(image.height),
                            static_cast<float>(opacity), interpolation);
    // The context serves shapes as well, so the offset mode must not stay changed for them.
    if (context.Graphics()) flat::GdipSetPixelOffsetMode(context.Graphics(), previous);
    return;
  }
  // A processor frame whose GDI+ context could not be made also gets here, and draws nothing.
  if (!IsOpenGL() || !image.IsValid() || !image.GetBits()) return;
  SetTransform(matrix);
  LGLContext& context = gl_->offscreen.Context();
  // A second header over the same pixels: nothing is copied.
  LImage view;
  LBorrowedImageStore* borrowed = new (std::nothrow) LBorrowedImageStore(image.GetBits());
  if (!borrowed) return;
  view.AttachStoreWithStride(image.Info(), borrowed, image.stride0);
  // OpenGL has just these two filters here, so the modes above bilinear are drawn as bilinear too.
  context.textureFilter = smooth ? GL_LINEAR : GL_NEAREST;
  LGLTexture texture(&context);
  if (texture.Upload(view)) {
    const double whole[4] = {0, 0, 1, 1};
    const double w = image.width, h = image.height;
    texture.DrawCorners(whole, h, w, h, w, opacity);
  }
  texture.Release();
}

// The OpenGL road for shapes: GDI+ draws on a transparent surface of the frame's size, and the
// result is laid over the frame. The matrix is used up in that first step, so the image goes on
// with an identity matrix; a null matrix means the path is already in frame pixels. Clips need no
// care here, as the stencil cuts the image when it is drawn.
void ANRenderTarget::DrawScratchShape(const LGraphicsPath& path, const ANMatrix* matrix, const ANShapeFill& fill,
                                      COLORREF stroke, const LPenStyle& style, double opacity, double width,
                                      bool doFill) {
  const int w = GetWidth(), h = GetHeight();
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_BGRA32, w, h);
  if (w <= 0 || h <= 0 || !scratch_.Begin(format)) return;
  LDrawContext& context = scratch_.Context();
  if (matrix) context.SetTransform(ToFloatMatrix(*matrix));
  // The opacity is given to each of fill and stroke, as the GDI+ back end
  // does, so that a stroke over its fill looks the same in both.
  FillAndStrokePath(context, path, fill, stroke, style, opacity, width, doFill);
  LImage image;
  if (!scratch_.Finish(&image)) return;
  // The scratch surface holds straight alpha already.
  DrawImage(image, ANMatrix(), false, 1.0);
}

// Fills the frame as one rectangle, with the gradient spanning the frame's full size. Without
// stops, OpenGL and GDI+ clear to opaque black instead. Clips in force still hold.
void ANRenderTarget::DrawBackgroundGradient(const ANGradient& gradient) {
  if (IsOpenGL()) {
    if (gradient.StopCount() == 0) {
      Clear(LColourAlpha{0, 255});
      return;
    }
    const float w = static_cast<float>(GetWidth()), h = static_cast<float>(GetHeight());
    LGraphicsPath frame;
    frame.AddRectangle(0, 0, w, h);
    ANShapeFill fill;
    fill.gradient = &gradient;
    fill.bounds = LRectF{0, 0, w, h};
    DrawScratchShape(frame, nullptr, fill, 0, LPenStyle(), 1.0, 0, true);
    return;
  }
  if (IsProcessor() && processor_->DrawBackgroundGradient(gradient)) return;
  LDrawContext* gdiplus = GdiplusContext();
  if (!gdiplus) return;
  LDrawContext& context = *gdiplus;
  if (gradient.StopCount() == 0) {
    context.ClearAlpha(LColourAlpha{0, 255});
    return;
  }
  // The context may still carry the matrix of the last shape or of a clip rectangle, and the
  // frame's rectangle is in plain pixels.
  context.ResetTransform();
  const float w = static_cast<float>(GetWidth()), h = static_cast<float>(GetHeight());
  LGraphicsPath frame;
  frame.AddRectangle(0, 0, w, h);
  FillPathWithGradient(context, frame, gradient, 255, LRectF{0, 0, w, h});
}

// Solid, gradient and stroke-only shapes all come through here. Only the processor treats fill and
// stroke as two calls; the other back ends draw both in one go through FillAndStrokePath.
void ANRenderTarget::FillShape(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill,
                               COLORREF stroke, const LPenStyle& style, double opacity, double width, bool doFill) {
  if (IsOpenGL()) {
    DrawScratchShape(path, &matrix, fill, stroke, style, opacity, width, doFill);
    return;
  }
  if (IsProcessor()) {
    // Fill, then stroke, each on the processor where it can be.
    if (doFill && !processor_->FillPath(path, matrix, fill, opacity)) {
      if (LDrawContext* context = GdiplusContext()) {
        context->SetTransform(ToFloatMatrix(matrix));
        // A width of 0 leaves the stroke out, so that the processor still gets its own try at it
        // below.
        FillAndStrokePath(*context, path, fill, stroke, style, opacity, 0, true);
      }
    }
    // Runs after the fill whichever road drew that, so the stroke lies on top.
    if (width > 0 && !processor_->StrokePath(path, matrix, stroke, style, opacity, width)) {
      if (LDrawContext* context = GdiplusContext()) {
        context->SetTransform(ToFloatMatrix(matrix));
        // The fill is already in the frame; drawn a second time it would show too strongly at
        // partial opacity.
        FillAndStrokePath(*context, path, fill, stroke, style, opacity, width, false);
      }
    }
    return;
  }
  if (!IsGdiplus()) return;
  SetTransform(matrix);
  FillAndStrokePath(surface_.Context(), path, fill, stroke, style, opacity, width, doFill);
}

void ANRenderTarget::DrawShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF fill, COLORREF stroke,
                               const LPenStyle& style, double opacity, double width) {
  if (path.GetPointCount() == 0) return;
  ANShapeFill solid;
  solid.colour = fill;
  FillShape(path, matrix, solid, stroke, style, opacity, width, true);
}

void ANRenderTarget::DrawShapeGradient(const LGraphicsPath& path, const ANMatrix& matrix, const ANGradient& gradient,
                                       COLORREF stroke, const LPenStyle& style, const LRectF& bounds, double opacity,
                                       double width) {
  // With a gradient set, the solid colour is not used. The bounds are in the path's own units,
  // because the brush works under the same transform as the path.
  ANShapeFill fill;
  fill.gradient = &gradient;
  fill.bounds = bounds;
  FillShape(path, matrix, fill, stroke, style, opacity, width, true);
}

void ANRenderTarget::StrokeShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF colour,
                                 const LPenStyle& style, double opacity, double width) {
  // The empty fill only takes up the argument's place: with doFill false it is not looked at.
  FillShape(path, matrix, ANShapeFill(), colour, style, opacity, width, false);
}

// Draws only the part of the stroke that lies outside shapePath. Where both paths are the same
// outline, a stroke of width 10 shows its outer 5.
void ANRenderTarget::StrokeOutside(const LGraphicsPath& strokePath, const LGraphicsPath& shapePath,
                                   const ANMatrix& matrix, COLORREF colour, const LPenStyle& style, double opacity,
                                   double width) {
  if (IsOpenGL()) {
    LImage image;
    LDrawContext* context = BeginScratch(&image, matrix);
    if (!context) return;
    context->ExcludeClipPath(shapePath);
    if (width > 0) FillAndStrokePath(*context, strokePath, ANShapeFill(), colour, style, opacity, width, false);
    context->ResetClip();
    EndScratch(&image);
    return;
  }
  // The processor draws it through GDI+: it has no clip by a shape.
  LDrawContext* gdiplus = GdiplusContext();
  if (!gdiplus) return;
  LDrawContext& context = *gdiplus;
  // The transform has to be set before the exclusion, since GDI+ takes a clip path through the one
  // in force.
  context.SetTransform(ToFloatMatrix(matrix));
  context.ExcludeClipPath(shapePath);
  if (width > 0) FillAndStrokePath(context, strokePath, ANShapeFill(), colour, style, opacity, width, false);
  // Back to the clip rectangles alone, so that later drawing stays inside them.
  if (clips_)
    ApplyClipRects(context);
  else
    context.ResetClip();
}

// The shape is drawn alone on a transparent image, the dabs are cut out of that, and the rest is
// laid over the frame. Erasing in the frame itself would also remove what was drawn beneath. If
// the dabs cannot be applied, nothing is drawn.
void ANRenderTarget::DrawErased(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix,
                                const ANShapeFill& fill, COLORREF stroke, const LPenStyle& style, double opacity,
                                double width) {
  if (!IsGdiplus() && !IsOpenGL() && !IsProcessor()) return;
  const int w = GetWidth(), h = GetHeight();
  LImage shape;
  if (IsProcessor() && processor_->DrawShapeImage(path, matrix, fill, stroke, style, opacity, width, &shape)) {
    if (EraseDabs(&shape, dabs, matrix)) DrawImage(shape, ANMatrix(), false, 1.0);
    return;
  }
  if (w <= 0 || h <= 0 || !shape.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !shape.GetBits()) return;
  shape.Erase();
  {
    // The inner block ends the surface before EraseDabs touches the pixels by hand; GDI+ drawing
    // still pending would otherwise land on top of the erased alpha.
    LOffscreenSurface surface(&shape);
    if (!surface.IsValid()) return;
    surface.Context().SetTransform(ToFloatMatrix(matrix));
    FillAndStrokePath(surface.Context(), path, fill, stroke, style, opacity, width, true);
    surface.Flush();
  }
  if (!EraseDabs(&shape, dabs, matrix)) return;
  if (IsOpenGL() || IsProcessor()) {
    // The OpenGL frame is read from the OpenGL surface: the erased shape
    // goes there as an image, pixel for pixel.
    DrawImage(shape, ANMatrix(), false, 1.0);
    return;
  }
  LDrawContext& context = surface_.Context();
  // The matrix was already applied when the shape image was drawn, so it must not act a second
  // time.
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
  if (!IsGdiplus() && !IsOpenGL() && !IsProcessor()) return false;
  // The stack keeps its own copy, so the caller's rectangle may go away, and the copy's next
  // pointer is overwritten. On false the clips are as before, and no PopClip belongs to the call.
  ANClipRect* node = new (std::nothrow) ANClipRect(rect);
  if (!node) return false;
  node->next = clips_;
  clips_ = node;
  ApplyClipStack();
  return true;
}

// Does nothing on an empty stack. While rectangles remain, the whole stack is applied again,
// because a single one cannot be taken back out of a combined clip or stencil. After the last one,
// clipping is switched off.
void ANRenderTarget::PopClip() {
  if (!clips_) return;
  ANClipRect* top = clips_;
  clips_ = top->next;
  delete top;
  if (clips_)
    ApplyClipStack();
  else if (IsGdiplus())
    surface_.Context().ResetClip();
  else if (IsOpenGL())
    glDisable(GL_STENCIL_TEST);
  else if (IsProcessor())
    processor_->SetClip(nullptr);
}

int ANRenderTarget::GetClipDepth() const {
  int n = 0;
  for (const ANClipRect* c = clips_; c; c = c->next) ++n;
  return n;
}

// Rebuilds the back end's clip from the whole stack, so it does not depend on what was applied
// before.
void ANRenderTarget::ApplyClipStack() {
  if (IsOpenGL()) {
    // Every rectangle adds one to the stencil of the pixels it covers; only
    // pixels covered by all of them pass.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    // Each quad passes everywhere it reaches, so that it is counted. GL_INCR stops at the
    // stencil's highest value and does not wrap round to zero.
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_INCR, GL_INCR, GL_INCR);
    glDisable(GL_TEXTURE_2D);
    int n = 0;
    for (const ANClipRect* c = clips_; c; c = c->next, ++n) {
      // Each rectangle has its own matrix and may be turned. The last one stays in force
      // afterwards, so drawing code sets its transform anew.
      SetTransform(c->matrix);
      glBegin(GL_QUADS);
      glTexCoord2d(0, 0);
      glVertex3d(c->x0, c->y0, 0);
      glVertex3d(c->x1, c->y0, 0);
      glVertex3d(c->x1, c->y1, 0);
      glVertex3d(c->x0, c->y1, 0);
      glEnd();
    }
    glEnable(GL_TEXTURE_2D);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With three rectangles a pixel under only two of them holds 2 and fails, while one under all
    // three holds 3 and passes. From here on the counts are kept, so drawing does not disturb
    // them.
    glStencilFunc(GL_EQUAL, n < 255 ? n : 255, 0xFFFFFFFFu);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    return;
  }
  if (IsProcessor()) {
    processor_->SetClip(clips_);
    return;
  }
  if (IsGdiplus()) ApplyClipRects(surface_.Context());
}

// The first rectangle replaces the old clip and the later ones narrow it, so applying the stack
// twice gives the same clip. The context's transform is changed on the way and not put back. An
// empty stack leaves the old clip alone, so callers test for that case themselves.
void ANRenderTarget::ApplyClipRects(LDrawContext& context) {
  if (!context.Graphics()) return;
  bool first = true;
  for (const ANClipRect* c = clips_; c; c = c->next) {
    context.SetTransform(ToFloatMatrix(c->matrix));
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

LDrawContext* ANRenderTarget::BeginScratch(LImage* image, const ANMatrix& matrix) {
  // Opens a scratch drawing for OpenGL frames only. Here image is merely tested for null;
  // EndScratch fills it. After a null answer there is nothing to end.
  if (!IsOpenGL() || !image) return nullptr;
  LImageInfo format;
  format.Init(L_PIXEL_FORMAT_BGRA32, GetWidth(), GetHeight());
  if (format.width <= 0 || format.height <= 0 || !scratch_.Begin(format)) return nullptr;
  LDrawContext& context = scratch_.Context();
  context.ClearAlpha(LColourAlpha{0, 0});
  context.SetTransform(ToFloatMatrix(matrix));
  return &context;
}

// Closes what BeginScratch opened and lays it over the frame pixel for pixel, its matrix having
// been applied already. The image keeps the straight-alpha pixels for the caller. False means no
// scratch drawing was open or its pixels could not be taken, and the frame is then unchanged.
bool ANRenderTarget::EndScratch(LImage* image) {
  if (!IsOpenGL() || !image || !scratch_.IsDrawing()) return false;
  if (!scratch_.Finish(image)) return false;
  DrawImage(*image, ANMatrix(), false, 1.0);
  return true;
}
