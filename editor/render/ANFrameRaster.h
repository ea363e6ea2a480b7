// Drawing on the processor straight into a frame image: clears, linear
// gradients and polygon coverage filled with a colour or a paint. The
// processor's drawing target (ANProcessorTarget.h) draws with it; it gives
// the same picture as GDI+ (interiors to within a unit of rounding, edges
// smoothed by exact area coverage) without a drawing surface.
//
// The frame is premultiplied BGRA32 while drawing; RasterFinish turns it to
// straight alpha, as the drawing target hands its frames out.
#pragma once

#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"

class ANGradient;
class LImage;

// Every pixel set to one premultiplied BGRA colour (blue in the low byte).
bool RasterClear(LImage& frame, uint32_t premultipliedBgra);
// The whole frame filled opaque with the linear gradient laid over it as the
// drawing target lays it: from (fromX, fromY) to (toX, toY) in frame
// fractions, stops interpolated in straight colour, mirrored beyond its ends.
// A gradient without stops fills opaque black.
bool RasterLinearGradient(LImage& frame, const ANGradient& gradient);

// The linear gradient as a table of kRasterGradientSteps + 1 opaque BGRA
// colours along it: the stops with the first and last colours held to 0 and
// 1, interpolated in straight colour. False (nothing written) without stops.
constexpr int kRasterGradientSteps = 1024;
bool BuildGradientTable(const ANGradient& gradient, uint32_t* table);

// A rectangle of whole frame pixels that drawing keeps to, right and bottom
// exclusive.
struct ANRasterBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Premultiplied BGRA colours of a source other than one colour (a gradient):
// count pixels of row y from column x.
class ANRasterPaint {
 public:
  virtual ~ANRasterPaint() = default;
  virtual void Row(int x, int y, int count, uint32_t* premultipliedBgra) = 0;
};

// Coverage of polygons by the non-zero or even-odd rule with smoothed edges,
// and source-over filling of that coverage with one colour or a paint.
class ANPolygonRaster {
 public:
  // Fills the closed polygon (frame pixels, y downward) with the straight
  // colour (COLORREF: red in the low byte) at alpha 0..255 over the frame.
  // False when no work memory can be had.
  bool Fill(LImage& frame, const LPointF* points, int count, uint32_t colour, uint8_t alpha);
  // The same for several closed contours at once (contour i ends before
  // ends[i]), by the even-odd rule when evenOdd is set, inside the box
  // (held to the frame); paint, when given, colours the coverage instead of
  // the colour, its alpha still scaled by alpha.
  bool FillContours(LImage& frame, const ANRasterBox& box, const LPointF* points, const int* ends, int contours,
                    bool evenOdd, uint32_t colour, uint8_t alpha, ANRasterPaint* paint);

 private:
  void AddLine(float x0, float y0, float x1, float y1);
  void AddClippedLine(float x0, float y0, float x1, float y1);

  LArray<float> cells_;
  LArray<uint8_t> spans_;
  LArray<uint32_t> paintRow_;
  int width_ = 0;
  int height_ = 0;
};

// Straight alpha, as the drawing target's frames are.
void RasterFinish(LImage& frame);
