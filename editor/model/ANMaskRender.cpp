// Masks as coverage images, and applying a coverage image to an object's
// pixels.
#include <cmath>
#include <cstdint>

#include "gen/LCancelCheck.h"
#include "gen/LMatrix4F.h"
#include "image/LBoxBlur.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"

namespace {

// The expansion band is made on the path scaled up by this factor so that
// GDI+'s float arithmetic keeps its precision on small object coordinates.
constexpr double kWidenScale = 10000;
constexpr double kExpansionMaximum = 100;

// Coverage levels are opaque greys.
void FillPath(LDrawContext& context, const LGraphicsPath& path, uint8_t level) {
  const LBrush grey(RGB(level, level, level));
  context.FillPath(path, grey);
}

// The value at the time, 0 when the property is missing or the value is not
// a finite number.
double FiniteValueAt(ANPropertyNumber* property, double time) {
  const double v = property ? property->ValueAt(time) : 0;
  return std::isfinite(v) ? v : 0;
}

}  // namespace

bool ANMask::Render(LCancelCheck& cancel, LImage* target, const ANMatrix& matrix, double time, double scale) {
  if (!target || !target->IsValid() || target->format != L_PIXEL_FORMAT_BGRA32) return false;
  ANPropertyShapePath* pathProperty = GetPath();
  if (!pathProperty) return false;
  const double feather = FiniteValueAt(GetFeather(), time);
  const bool blurred = feather > 0;
  LImage temporary;
  LImage* drawn = target;
  if (blurred) {
    if (!temporary.Allocate(target->format, target->width, target->height)) return false;
    drawn = &temporary;
  }
  {
    LOffscreenSurface surface(drawn);
    if (!surface.IsValid()) return false;
    LDrawContext& context = surface.Context();
    context.ClearAlpha(LColourAlpha{RGB(0, 0, 0), 255});
    context.SetAntialias(false);

    double opacity = FiniteValueAt(GetOpacity(), time) * 255;
    opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
    const uint8_t level = static_cast<uint8_t>(std::lround(opacity));

    LGraphicsPath path;
    pathProperty->MakeGraphicsPath(&path, time);
    LMatrix4F place;
    matrix.ToFloat16(place.m);
    // A matrix GDI+ refuses (one that flattens the object) leaves nothing covered.
    context.ClearLastStatus();
    context.SetTransform(place);
    if (context.GetLastStatus() == 0) FillPath(context, path, level);

    const double expansion = FiniteValueAt(GetExpansion(), time);
    if (std::fabs(expansion) > 2.220446049250313e-16) {
      LGraphicsPath band(path);
      LMatrix4F up, down;
      up.SetIdentity();
      up.Scale(float(kWidenScale), float(kWidenScale));
      down.SetIdentity();
      down.Scale(float(1 / kWidenScale), float(1 / kWidenScale));
      LPenStyle round;
      round.startCap = round.endCap = 2;
      round.dashCap = 1;
      round.lineJoin = 2;
      band.Transform(up);
      band.Widen(&round, float(std::fabs(expansion / kExpansionMaximum) * kWidenScale));
      band.Transform(down);
      band.Transform(place);
      // The widened outline overlaps itself at joins; non-zero filling keeps
      // those overlaps inside the band.
      band.SetFillMode(true);
      context.ResetTransform();
      FillPath(context, band, expansion < 0 ? 0 : level);
    }
    surface.Flush();
  }
  if (cancel.IsCancelled()) return false;
  if (blurred) {
    int sizes[3];
    GaussianBoxSizes(feather / 100 * scale * 2048, sizes);
    if (BlurByThreeBoxes(sizes, cancel, target, &temporary) != L_DONE) return false;
  }
  return true;
}

bool ApplyMaskCoverage(LImage* destination, LImage* source, LImage* coverage, LCancelCheck& cancel) {
  const auto fits = [&](LImage* image) {
    return image && image->IsValid() && image->format == L_PIXEL_FORMAT_BGRA32 && image->IsSameSize(*destination) &&
           image->GetBits();
  };
  if (!destination || !fits(destination) || !fits(source) || !fits(coverage)) return false;
  for (int y = 0; y < destination->height; ++y) {
    uint8_t* d = destination->GetBits() + intptr_t(y) * destination->stride0;
    const uint8_t* s = source->GetBits() + intptr_t(y) * source->stride0;
    const uint8_t* c = coverage->GetBits() + intptr_t(y) * coverage->stride0;
    for (int x = 0; x < destination->width; ++x, d += 4, s += 4, c += 4) {
      if (cancel.IsCancelled()) return false;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = static_cast<uint8_t>(uint32_t(c[3]) * c[2] * s[3] / 65025);
    }
  }
  return true;
}
