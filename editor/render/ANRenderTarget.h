// The drawing target every frame is drawn through: clears, background
// gradients, images, filled and stroked shapes, shapes with erased areas,
// strokes kept outside a shape and a stack of clip rectangles, carried out by
// one of two back ends chosen once, when the target is made:
// - GDI+ (method 2, the default): drawing goes into an image in memory;
// - OpenGL (method 3): images, blending and clipping run on the off-screen
//   OpenGL surface, and vector shapes are rasterised with GDI+ into a scratch
//   image of the viewport's size that is then drawn as a texture;
// - the processor (method 4, ANProcessorTarget.h): drawing goes straight into
//   the frame's pixels, and each call it cannot draw as GDI+ would (radial
//   gradients, pens of a pixel or less or under a stretching matrix, smooth
//   sampling of turned or scaled images, strokes kept
//   outside a shape, drawing inside turned clip rectangles) is drawn by GDI+
//   over the same pixels.
// A target asked for OpenGL where no context can be made logs why and draws
// with GDI+. Any other method makes every operation do nothing.
//
// Colours are COLORREF values (red in the low byte); each operation gives them
// an alpha of opacity x 255 rounded to the nearest whole number. A pen width
// of 0 or less means no stroke. Used by one thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"
#include "image/LImage.h"
#include "model/ANMatrix.h"
#include "model/ANValueTypes.h"
#include "ui/draw/LColourAlpha.h"
#include "ui/draw/LPenStyle.h"

class LDrawContext;
class LGraphicsPath;
class LOffscreenSurface;
class LGLOffscreen;
class ANProcessorCanvas;

// The rendering methods (the values of the "RenderMode" setting).
constexpr int32_t AN_RENDER_GDIPLUS = 2;
constexpr int32_t AN_RENDER_OPENGL = 3;
// Not a setting's value: the renderer's own road for preview and export.
constexpr int32_t AN_RENDER_PROCESSOR = 4;

// An image in memory with a GDI+ surface on it. Frames of one size and
// format are drawn into the same image through the same surface: making a
// GDI+ surface over a full-size image costs more than drawing many a frame.
class ANRenderSurface {
 public:
  ANRenderSurface() = default;
  ~ANRenderSurface();
  ANRenderSurface(const ANRenderSurface&) = delete;
  ANRenderSurface& operator=(const ANRenderSurface&) = delete;

  // Width, height and pixel format from the header, the pixels transparent
  // black. The image and surface of the frame before are kept when it had
  // that size and format, the surface's transform, clip and modes put back
  // as a new surface has them; otherwise both are made again. False when the
  // image or the surface cannot be made.
  bool Begin(const LImageInfo& format);
  // Flushes the drawing into the pixels and copies them to out (when given),
  // which keeps its own pixel memory when that has the frame's size and
  // format. The image and surface stay for the next frame. False when no
  // frame was begun or nothing could be handed over.
  bool Finish(LImage* out);
  // out made in the surface image's format and size, transparent black.
  bool CopyFormat(LImage* out) const;
  // The surface's drawing context; before the first frame a 10 x 10
  // transparent image is made for it, so drawing calls never meet a missing
  // context. Between frames it draws into the kept image, which the next
  // Begin clears.
  LDrawContext& Context();
  bool IsDrawing() const { return drawing_; }
  LImage& Image() { return image_; }

  int32_t width = 0;
  int32_t height = 0;

 private:
  // The kept surface made ready for a frame of the format; false when there
  // is none of that format and size.
  bool Reuse(const LImageInfo& format);
  // A new surface over image_, its state saved for Reuse.
  bool MakeSurface();

  LOffscreenSurface* surface_ = nullptr;
  LImage image_;
  // The GDI+ state the surface had when made (transform, clip, modes).
  uint32_t freshState_ = 0;
  bool stateSaved_ = false;
  bool drawing_ = false;
};

// One clip rectangle: (x0, y0) to (x1, y1) in the coordinates of its matrix.
struct ANClipRect {
  ANClipRect* next = nullptr;  // towards the bottom of the stack
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  ANMatrix matrix;
};

// Eraser dabs of a shape: centres and radii in the shape's own space; a
// centre without a radius takes 0.1.
struct ANEraserDabs {
  const ANPoint* centres = nullptr;
  uint32_t count = 0;
  const float* radii = nullptr;
  uint32_t radiusCount = 0;
};

// How a shape is filled: a solid colour, or a gradient over bounds (left,
// top, right, bottom in the shape's space) when gradient is set.
struct ANShapeFill {
  COLORREF colour = 0;
  const ANGradient* gradient = nullptr;
  LRectF bounds = {0, 0, 0, 0};
};

class ANRenderTarget {
 public:
  // Method 2, 3 or 4 (see above); any other value gives a target that draws
  // nothing. OpenGL falls back to GDI+ (logged) when no context can be made.
  explicit ANRenderTarget(int32_t method);
  ~ANRenderTarget();
  ANRenderTarget(const ANRenderTarget&) = delete;
  ANRenderTarget& operator=(const ANRenderTarget&) = delete;

  // The method in use: 2, 3, 4, or the unknown value asked for.
  int32_t GetMethod() const { return method_; }
  // The frame's size (GDI+) or the viewport's (OpenGL); 0 otherwise.
  int GetWidth();
  int GetHeight();

  // Starts a frame of the header's format and size, transparent black.
  bool BeginFrame(const LImageInfo& format);
  // Ends the frame and hands its pixels (straight BGRA, rows top-down) to out.
  bool EndFrame(LImage* out);

  void Clear(LColourAlpha colour);
  // The world transform of what is drawn next.
  void SetTransform(const ANMatrix& matrix);
  // The image with its top-left corner at (0, 0) of the matrix's space, at
  // its own size; smooth chooses bilinear over nearest sampling.
  void DrawImage(LImage& image, const ANMatrix& matrix, bool smooth, double opacity);
  // The same with one of the interpolation modes of image objects: 0
  // nearest, 1 bilinear, 2 high-quality bilinear, 3 bicubic, 4 high-quality
  // bicubic (others bilinear). OpenGL samples every mode but 0 bilinearly.
  void DrawImageWithMode(LImage& image, const ANMatrix& matrix, int32_t interpolation, double opacity);
  // Fills the whole frame; a gradient without stops fills opaque black.
  void DrawBackgroundGradient(const ANGradient& gradient);
  // Fills the path (nothing for a path without points) and, for a width
  // above 0, strokes it with the stroke colour and style.
  void DrawShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF fill, COLORREF stroke,
                 const LPenStyle& style, double opacity, double width);
  void DrawShapeGradient(const LGraphicsPath& path, const ANMatrix& matrix, const ANGradient& gradient, COLORREF stroke,
                         const LPenStyle& style, const LRectF& bounds, double opacity, double width);
  void StrokeShape(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF colour, const LPenStyle& style,
                   double opacity, double width);
  // The stroke of strokePath only where it lies outside shapePath.
  void StrokeOutside(const LGraphicsPath& strokePath, const LGraphicsPath& shapePath, const ANMatrix& matrix,
                     COLORREF colour, const LPenStyle& style, double opacity, double width);
  // The shape with the eraser dabs removed: fully within 0.6 of a dab's
  // radius, fading out to 0.7 of it.
  void DrawErasedShape(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix, COLORREF fill,
                       COLORREF stroke, const LPenStyle& style, double opacity, double width);
  void DrawErasedShapeGradient(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix,
                               const ANGradient& gradient, COLORREF stroke, const LPenStyle& style,
                               const LRectF& bounds, double opacity, double width);

  // Clips what is drawn next to the intersection of every pushed rectangle,
  // each in its own matrix. Popping an empty stack does nothing.
  bool PushClip(const ANClipRect& rect);
  void PopClip();
  int GetClipDepth() const;

  // OpenGL only: the scratch's drawing context, for a caller's own GDI+
  // drawing between BeginScratch and EndScratch, which puts it into the frame.
  // Null (and EndScratch false) with the GDI+ back end.
  LDrawContext* BeginScratch(LImage* image, const ANMatrix& matrix);
  bool EndScratch(LImage* image);

 private:
  struct GLState;
  bool IsGdiplus() const { return method_ == AN_RENDER_GDIPLUS; }
  bool IsOpenGL() const { return method_ == AN_RENDER_OPENGL && gl_ != nullptr; }
  bool IsProcessor() const { return method_ == AN_RENDER_PROCESSOR && processor_ != nullptr; }
  // The GDI+ context the call draws on: the surface's, or for the
  // processor the one over its frame with the clip rectangles set; null
  // with OpenGL.
  LDrawContext* GdiplusContext();
  void ApplyClipRects(LDrawContext& context);
  void FillShape(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill, COLORREF stroke,
                 const LPenStyle& style, double opacity, double width, bool doFill);
  // OpenGL: the shape rasterised on the scratch surface (matrix null: none),
  // then drawn into the frame as an image.
  void DrawScratchShape(const LGraphicsPath& path, const ANMatrix* matrix, const ANShapeFill& fill, COLORREF stroke,
                        const LPenStyle& style, double opacity, double width, bool doFill);
  void DrawErased(const LGraphicsPath& path, const ANEraserDabs& dabs, const ANMatrix& matrix, const ANShapeFill& fill,
                  COLORREF stroke, const LPenStyle& style, double opacity, double width);
  void ApplyClipStack();

  int32_t method_;
  ANRenderSurface surface_;
  ANRenderSurface scratch_;
  ANClipRect* clips_ = nullptr;
  GLState* gl_ = nullptr;
  ANProcessorCanvas* processor_ = nullptr;
};

// Alpha of an opacity: opacity x 255 to the nearest whole number, clamped.
uint8_t AlphaOfOpacity(double opacity);

// Fills (and, for a width above 0, strokes) the path on the context with the
// fill's colour or gradient and the stroke colour, both at the opacity's
// alpha. The context's transform is left as it is.
void FillAndStrokePath(LDrawContext& context, const LGraphicsPath& path, const ANShapeFill& fill, COLORREF stroke,
                       const LPenStyle& style, double opacity, double width, bool doFill = true);

// Removes the dabs from the shape image (BGRA32, straight alpha): each dab's
// coverage, drawn with the matrix, lowers the shape's alpha. False when the
// dab image cannot be made.
bool EraseDabs(LImage* shape, const ANEraserDabs& dabs, const ANMatrix& matrix);

// The alpha an eraser dab takes away at a distance from its centre, as a
// fraction of its radius (0 centre, 1 rim): 255 up to 0.6, falling to 0 at
// 0.7, 0 beyond.
int EraserDabAlphaAt(double fraction);

// The built-in flame gradient (five stops from light blue through yellow and
// orange to black), which the fire effect starts from.
void MakeFlameGradient(ANGradient* gradient);
