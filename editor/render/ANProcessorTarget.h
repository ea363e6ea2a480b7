// The processor back end of the drawing target (method 4): clears, solid and
// linear-gradient fills, strokes, images and clip rectangles drawn straight
// into the frame's pixels (ANFrameRaster.h), with no drawing surface. A call
// it cannot draw the way GDI+ would answers false, and the target then draws
// that one call through a GDI+ surface over the same pixels
// (GdiplusContext). The frame is premultiplied while the processor draws and
// straight while GDI+ does; it turns only when the road changes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"
#include "image/LImage.h"
#include "render/ANFrameRaster.h"
#include "ui/draw/LColourAlpha.h"

class ANGradient;
class ANMatrix;
class LDrawContext;
class LGraphicsPath;
class LOffscreenSurface;
struct ANClipRect;
struct ANShapeFill;
struct LPenStyle;

class ANProcessorCanvas {
 public:
  ANProcessorCanvas() = default;
  ~ANProcessorCanvas();
  ANProcessorCanvas(const ANProcessorCanvas&) = delete;
  ANProcessorCanvas& operator=(const ANProcessorCanvas&) = delete;

  // A frame of the header's size, transparent black; the pixels of the last
  // frame of that size are drawn over again. Formats other than BGRA32 are
  // drawn by GDI+ alone.
  bool Begin(const LImageInfo& format);
  // Straight alpha into out (swapped with out's pixels when out already
  // holds a frame of that size, else moved there).
  bool End(LImage* out);
  bool IsDrawing() const { return drawing_; }
  int Width() const { return drawing_ ? frame_.width : 0; }
  int Height() const { return drawing_ ? frame_.height : 0; }

  // The clip rectangles in force (top of the stack first): pixels whose
  // centres lie inside all of them, as GDI+ clips to a region. Rectangles
  // that are turned leave every call to GDI+.
  void SetClip(const ANClipRect* stack);

  // Each answers false, drawing nothing, where GDI+ would draw other pixels.
  bool Clear(LColourAlpha colour);
  bool FillPath(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill, double opacity);
  bool StrokePath(const LGraphicsPath& path, const ANMatrix& matrix, COLORREF colour, const LPenStyle& style,
                  double opacity, double width);
  bool DrawImage(LImage& image, const ANMatrix& matrix, int32_t interpolation, double opacity);
  bool DrawBackgroundGradient(const ANGradient& gradient);
  // The shape with its fill and stroke into a transparent image of the
  // frame's size (straight alpha), for erasing; false where FillPath or
  // StrokePath would be.
  bool DrawShapeImage(const LGraphicsPath& path, const ANMatrix& matrix, const ANShapeFill& fill, COLORREF stroke,
                      const LPenStyle& style, double opacity, double width, LImage* out);

  // The GDI+ context over the frame's pixels (straight alpha), its clip and
  // transform reset; null when it cannot be made. Drawing through it ends
  // when the processor next draws.
  LDrawContext* GdiplusContext();

 private:
  bool Processor();  // turns the frame premultiplied; false for frames GDI+ alone draws
  bool CoversFrame() const;
  void ClearPending();
  bool FillInto(LImage& into, const ANRasterBox& box, const LGraphicsPath& path, const ANMatrix& matrix,
                const ANShapeFill& fill, double opacity);
  bool StrokeInto(LImage& into, const ANRasterBox& box, const LGraphicsPath& path, const ANMatrix& matrix,
                  COLORREF colour, const LPenStyle& style, double opacity, double width);
  // The path's contours, flattened, into points_ and ends_.
  bool Contours(const LGraphicsPath& path);
  void DropSurface();

  LImage frame_;
  bool drawing_ = false;
  bool gdiplusOnly_ = false;
  bool straight_ = false;
  // The frame is still to be made transparent: left undone while the first
  // call may cover every pixel anyway.
  bool clearPending_ = false;
  LOffscreenSurface* surface_ = nullptr;
  ANRasterBox box_;
  bool turnedClip_ = false;
  ANPolygonRaster raster_;
  LArray<LPointF> points_;
  LArray<int> ends_;
};
