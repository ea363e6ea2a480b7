#include "ui/draw/LCheckerboard.h"

#include <algorithm>

#include "ui/draw/LGdiDrawContext.h"

void FillCheckerboardGdi(LGdiDrawContext* context, int width, int height, int cell, COLORREF a, COLORREF b) {
  if (!context || width <= 0 || height <= 0) return;
  context->FillRectGdi(a, 0, 0, width, height);
  if (cell < 1) return;
  // Rows and columns run to width / cell and height / cell inclusive: the
  // last ones may be partial, or empty when the size is a multiple.
  for (int r = 0; r <= height / cell; ++r)
    for (int c = 0; c <= width / cell; ++c) {
      if ((r + c) % 2) continue;
      const int w = std::min(cell, width - c * cell);
      const int h = std::min(cell, height - r * cell);
      if (w > 0 && h > 0) context->FillRectGdi(b, c * cell, r * cell, w, h);
    }
}
