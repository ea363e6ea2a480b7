// How a pen's lines end, join and dash, in the toolkit's own numbering, which
// the pen set-up maps onto GDI+.
#pragma once

#include <cstdint>

// Line ends and joins in the style's own numbering: caps 0 flat, 1 square,
// 2 round, 3 triangle; dash cap 1 round, 2 triangle, else flat; join 1
// bevel, 2 round, 3 miter-clipped, else miter. Every setting starts at 0.
struct LPenStyle {
  int32_t startCap = 0;
  int32_t endCap = 0;
  int32_t dashCap = 0;
  int32_t lineJoin = 0;
};
