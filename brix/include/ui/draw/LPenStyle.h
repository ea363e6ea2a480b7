// How a pen's lines end, join and dash, in the toolkit's own numbering, which
// the pen set-up maps onto GDI+.
#pragma once

#include <cstdint>

namespace Gdiplus {
class GpPen;
}  // namespace Gdiplus

// Dash styles in the style's own numbering.
enum : int32_t {
  L_DASH_SOLID = 0,
  L_DASH_DASH = 1,
  L_DASH_DOT = 2,
  L_DASH_DASH_DOT = 3,
  L_DASH_DASH_DOT_DOT = 4,
  L_DASH_CUSTOM = 5,
};

// Line ends and joins in the style's own numbering: caps 0 flat, 1 square,
// 2 round, 3 triangle; dash cap 1 round, 2 triangle, else flat; join 1
// bevel, 2 round, 3 miter-clipped, else miter; dash style as above, other
// values solid. Every setting starts at 0 except the miter limit (10).
// The custom dash pattern is owned: copies copy it.
struct LPenStyle {
  int32_t startCap = 0;
  int32_t endCap = 0;
  int32_t dashCap = 0;
  int32_t lineJoin = 0;
  int32_t dashStyle = L_DASH_SOLID;
  // Dash and gap lengths in pen widths; read only with L_DASH_CUSTOM.
  float* dashArray = nullptr;
  int32_t dashCount = 0;
  float miterLimit = 10.0f;
  float dashOffset = 0.0f;

  LPenStyle() = default;
  // A copy whose pattern could not be allocated keeps its style but no
  // pattern (it then draws solid).
  LPenStyle(const LPenStyle& other);
  LPenStyle& operator=(const LPenStyle& other);
  LPenStyle(LPenStyle&& other) noexcept;
  LPenStyle& operator=(LPenStyle&& other) noexcept;
  ~LPenStyle();

  // Sets these five and clears the dash cap, pattern and offset.
  void Init(int32_t startCap, int32_t endCap, int32_t lineJoin, float miterLimit, int32_t dashStyle);
  // Copies the pattern and selects L_DASH_CUSTOM; an empty pattern frees the
  // array (the style stays custom). False, with no pattern, when the copy
  // cannot be allocated or count is negative.
  bool SetDashPattern(const float* values, int32_t count);
  void FreeDashPattern();
};

// The order in which ApplyPenStyle sets a pen. Drawing sets the miter limit,
// then the dash offset, then the pattern; widening a path sets the pattern
// before the miter limit and leaves the dash offset alone.
enum LPenStyleOrder : int32_t {
  L_PEN_STYLE_FOR_DRAWING = 0,
  L_PEN_STYLE_FOR_WIDENING = 1,
};

// Sets caps, dash cap, join, dash style, miter limit, offset and the custom
// pattern (when the style is custom and has one) on a GDI+ pen. Every call is
// made; the answer is the status of the first that failed (0 = all done).
int ApplyPenStyle(Gdiplus::GpPen* pen, const LPenStyle& style, LPenStyleOrder order = L_PEN_STYLE_FOR_DRAWING);
