/*
 * Turns a pointer point, alone or with the one before it, into dabs in the object's own space, and
 * draws the round brush cursor pixel by pixel. ApplyEraser sets the object's eraser size, dabs the
 * end point, walks toward it from the earlier point, and sets the softness last. Erasing and
 * restoring share that path and part only in DabAt. BrushCursorDiameter gives the size that
 * DrawBrushCursorImage then paints.
 */
#include "canvas/ANCanvasEraser.h"

#include <algorithm>
#include <cmath>

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "model/ANObject.h"

namespace {

// One dab of the eraser, or the dabs the restore brush takes away there.
void DabAt(ANObject* object, const ANPoint& p, bool erase, float size) {
  if (erase)
    object->AddEraserDot(p, size);
  else
    object->RemoveEraserDots(p);
}

bool Finite(const ANPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Coverage of a pixel centre at distance `off` from a line `half` wide on
// each side, smoothed over one pixel.
double Coverage(double off, double half) { return std::clamp(half + 0.5 - std::fabs(off), 0.0, 1.0); }

// Straight-alpha "over" of an opaque grey level with the coverage.
void Paint(uint8_t* pixel, uint8_t level, double coverage) {
  // Leaving here keeps alpha above 0 for the division below.
  if (coverage <= 0) return;
  const double below = pixel[3] / 255.0;
  const double alpha = coverage + below * (1 - coverage);
  const double value = (level * coverage + pixel[0] * below * (1 - coverage)) / alpha;
  const uint8_t v = uint8_t(std::lround(value));
  pixel[0] = pixel[1] = pixel[2] = v;
  pixel[3] = uint8_t(std::lround(alpha * 255));
}

}  // namespace

double EraserStrokeStep(ANDrawingToolSettings* settings, bool fineStrokes) {
  // A smoothing below 1 would make the step endless or point backwards.
  if (settings->smoothing < 1) settings->smoothing = 1;
  return fineStrokes ? 0.25 / settings->smoothing : 0.01;
}

int ApplyEraser(ANObject* object, double localTime, const ANPoint& to, const ANPoint* from, bool erase,
                ANDrawingToolSettings* settings, bool fineStrokes) {
  if (!object || !settings) return 0;
  const float size = settings->brushSize;
  // Set before the first dab, because RemoveEraserDots is given no radius of its own.
  object->eraserSize = size * 0.002;
  ANPoint p = to;
  object->CompositionToObject(&p, localTime);
  int places = 0;
  if (Finite(p)) {
    DabAt(object, p, erase, size);
    ++places;
  }
  if (from) {
    const double step = EraserStrokeStep(settings, fineStrokes);
    ANPoint s = *from;
    object->CompositionToObject(&s, localTime);
    // An infinite point would otherwise keep the distance above the limit until
    // kEraserStrokeLimit.
    if (Finite(s) && Finite(p)) {
      const double limit = step * step;
      // The end point already has its dab and counts as a place. With a step of 0.01 and a
      // distance of 0.035 the walk stops at 0.01, 0.02 and 0.03, so the answer is 4.
      while ((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) > limit && places < kEraserStrokeLimit) {
        const double angle = std::atan2(p.y - s.y, p.x - s.x);
        s.x += step * std::cos(angle);
        s.y += step * std::sin(angle);
        DabAt(object, s, erase, size);
        ++places;
      }
    }
  }
  object->eraserSoftness = (100 - settings->smoothing) * 0.1;
  return places;
}

int BrushCursorDiameter(float size, int width, int height, double zoom) {
  if (width <= 0 || height <= 0 || !(size > 0) || !(zoom > 0)) return 0;
  // For 1000 x 500 the height wins with 2.525; size 30 at zoom 1 then gives 25.25, rounded up to
  // 26.
  const double c = std::max(width * 0.0015105740, height * 0.0050505050);
  const double d = std::ceil(zoom * c * (size * 0.33333334f));
  return int(std::min<double>(d, std::min(width, height)));
}

bool DrawBrushCursorImage(LImage* image, int diameter, bool filled) {
  if (!image || diameter <= 0 || !image->Allocate(L_PIXEL_FORMAT_BGRA32, diameter, diameter)) return false;
  uint8_t* bits = image->GetBits();
  if (!bits) return false;
  const double ring = std::clamp(diameter * 0.1, 1.0, 3.0);
  // The ellipse inset by half the ring on every side.
  const double centre = diameter / 2.0;
  const double radius = (diameter - ring) / 2;
  for (int y = 0; y < diameter; ++y) {
    uint8_t* row = bits + intptr_t(y) * image->stride0;
    for (int x = 0; x < diameter; ++x) {
      uint8_t* pixel = row + 4 * x;
      pixel[0] = pixel[1] = pixel[2] = 255;
      pixel[3] = 0;
      // Signed distance from the ring's middle line, negative inside. Diameter 20 has ring 2 and
      // radius 9, so the outer edge just touches the picture's border.
      const double off = std::hypot(x + 0.5 - centre, y + 0.5 - centre) - radius;
      if (filled)
        Paint(pixel, 0, std::clamp(0.5 - off, 0.0, 1.0));
      else
        Paint(pixel, 0, Coverage(off, ring / 2));
      if (ring > 1) Paint(pixel, 255, Coverage(off, 0.5));
    }
  }
  return true;
}
