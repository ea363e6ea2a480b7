/*
 * Holds a pen's caps, join, dashes and miter limit, and puts them on a GDI+ pen. The style owns
 * dashArray: copies duplicate it, moves take it over and the destructor frees it, and code that
 * replaces the array sets dashCount with it. ApplyPenStyle reads the plain integers through small
 * mapping functions, which turn out-of-range values into defaults instead of passing them to GDI+.
 */
#include "ui/draw/LPenStyle.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gen/LMemory.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

LPenStyle::LPenStyle(const LPenStyle& other)
    : startCap(other.startCap),
      endCap(other.endCap),
      dashCap(other.dashCap),
      lineJoin(other.lineJoin),
      dashStyle(other.dashStyle),
      miterLimit(other.miterLimit),
      dashOffset(other.dashOffset) {
  if (other.dashArray && other.dashCount > 0) {
    dashArray = static_cast<float*>(AllocGuarded(size_t(other.dashCount), sizeof(float)));
    // If the allocation fails, the copy keeps its other settings but has no pattern, and
    // ApplyPenStyle then draws a custom style solid.
    if (dashArray) {
      memcpy(dashArray, other.dashArray, size_t(other.dashCount) * sizeof(float));
      dashCount = other.dashCount;
    }
  }
}

LPenStyle& LPenStyle::operator=(const LPenStyle& other) {
  if (this != &other) {
    // The copy is made in full before this style gives up its own array; the move then frees the
    // old one.
    LPenStyle copy(other);
    *this = std::move(copy);
  }
  return *this;
}

LPenStyle::LPenStyle(LPenStyle&& other) noexcept
    : startCap(other.startCap),
      endCap(other.endCap),
      dashCap(other.dashCap),
      lineJoin(other.lineJoin),
      dashStyle(other.dashStyle),
      dashArray(other.dashArray),
      dashCount(other.dashCount),
      miterLimit(other.miterLimit),
      dashOffset(other.dashOffset) {
  // Without this both styles would free the same array.
  other.dashArray = nullptr;
  other.dashCount = 0;
}

LPenStyle& LPenStyle::operator=(LPenStyle&& other) noexcept {
  if (this == &other) return *this;
  free(dashArray);
  startCap = other.startCap;
  endCap = other.endCap;
  dashCap = other.dashCap;
  lineJoin = other.lineJoin;
  dashStyle = other.dashStyle;
  dashArray = other.dashArray;
  dashCount = other.dashCount;
  miterLimit = other.miterLimit;
  dashOffset = other.dashOffset;
  other.dashArray = nullptr;
  other.dashCount = 0;
  return *this;
}

LPenStyle::~LPenStyle() { free(dashArray); }

void LPenStyle::Init(int32_t start, int32_t end, int32_t join, float limit, int32_t dash) {
  FreeDashPattern();
  startCap = start;
  endCap = end;
  lineJoin = join;
  miterLimit = limit;
  dashStyle = dash;
  dashCap = 0;
  dashOffset = 0.0f;
}

// The old pattern goes first, so values must not point into this style's own dashArray. The style
// becomes custom even when the call fails or count is 0; it then has no pattern.
bool LPenStyle::SetDashPattern(const float* values, int32_t count) {
  FreeDashPattern();
  dashStyle = L_DASH_CUSTOM;
  if (count < 0 || (count > 0 && !values)) return false;
  if (count == 0) return true;
  dashArray = static_cast<float*>(AllocGuarded(size_t(count), sizeof(float)));
  if (!dashArray) return false;
  memcpy(dashArray, values, size_t(count) * sizeof(float));
  dashCount = count;
  return true;
}

void LPenStyle::FreeDashPattern() {
  free(dashArray);
  dashArray = nullptr;
  dashCount = 0;
}

namespace {

Gdiplus::LineCap CapOf(int32_t c) { return c >= 0 && c <= 3 ? static_cast<Gdiplus::LineCap>(c) : Gdiplus::LineCapFlat; }

// GDI+ numbers its dash caps 0, 2 and 3, so the style's 0, 1 and 2 cannot simply be cast as in
// CapOf: 1 gives DashCapRound, which is 2.
Gdiplus::DashCap DashCapOf(int32_t c) {
  return c == 1 ? Gdiplus::DashCapRound : c == 2 ? Gdiplus::DashCapTriangle : Gdiplus::DashCapFlat;
}

Gdiplus::LineJoin JoinOf(int32_t j) {
  return j >= 0 && j <= 3 ? static_cast<Gdiplus::LineJoin>(j) : Gdiplus::LineJoinMiter;
}

Gdiplus::DashStyle DashStyleOf(int32_t d) {
  return d >= 0 && d <= 5 ? static_cast<Gdiplus::DashStyle>(d) : Gdiplus::DashStyleSolid;
}

}  // namespace

int ApplyPenStyle(Gdiplus::GpPen* pen, const LPenStyle& style, LPenStyleOrder order) {
  if (!pen) return Gdiplus::InvalidParameter;
  int first = Gdiplus::Ok;
  // Later settings are still applied after a failure; only the first bad status is kept for the
  // caller.
  const auto keep = [&first](int status) {
    if (first == Gdiplus::Ok) first = status;
  };
  keep(flat::GdipSetPenStartCap(pen, CapOf(style.startCap)));
  keep(flat::GdipSetPenEndCap(pen, CapOf(style.endCap)));
  keep(flat::GdipSetPenDashCap197819(pen, DashCapOf(style.dashCap)));
  keep(flat::GdipSetPenLineJoin(pen, JoinOf(style.lineJoin)));
  const Gdiplus::DashStyle dash = DashStyleOf(style.dashStyle);
  const bool pattern = dash == Gdiplus::DashStyleCustom && style.dashArray && style.dashCount > 0;
  // A custom style without a pattern has nothing to dash with: GDI+ would
  // refuse it, so the pen stays solid.
  keep(flat::GdipSetPenDashStyle(pen, dash == Gdiplus::DashStyleCustom && !pattern ? Gdiplus::DashStyleSolid : dash));
  // For widening, the dash offset is not set, and the pattern goes in before the miter limit
  // rather than last.
  if (order == L_PEN_STYLE_FOR_WIDENING) {
    if (pattern) keep(flat::GdipSetPenDashArray(pen, style.dashArray, style.dashCount));
    keep(flat::GdipSetPenMiterLimit(pen, style.miterLimit));
    return first;
  }
  keep(flat::GdipSetPenMiterLimit(pen, style.miterLimit));
  keep(flat::GdipSetPenDashOffset(pen, style.dashOffset));
  if (pattern) keep(flat::GdipSetPenDashArray(pen, style.dashArray, style.dashCount));
  return first;
}
